// zova_rc: compiles a resource script and a module-definition file into a C++ source file.
//
//   zova_rc --def <file.def> --symbol <Name> --out <file.cpp> <script.rc>

#include <stdio.h>

#include <fstream>
#include <string>

#include "resource_compiler.h"
#include "source_emitter.h"

namespace {

int Usage() {
    fprintf(stderr, "usage: zova_rc --def <file.def> --symbol <Name> --out <file.cpp> "
                    "<script.rc>\n");
    return 2;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    std::string defPath, symbol, outPath, scriptPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--def" || arg == "--symbol" || arg == "--out") && i + 1 < argc) {
            std::string& target = arg == "--def" ? defPath : arg == "--symbol" ? symbol : outPath;
            target = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && scriptPath.empty()) {
            scriptPath = arg;
        } else {
            return Usage();
        }
    }
    if (defPath.empty() || symbol.empty() || outPath.empty() || scriptPath.empty())
        return Usage();
    if (!IsValidSymbol(symbol)) {
        fprintf(stderr, "zova_rc: '%s' is not a valid C++ name\n", symbol.c_str());
        return 1;
    }

    std::string script, def;
    if (!ReadFileContents(scriptPath, script)) {
        fprintf(stderr, "%s: cannot read the file\n", scriptPath.c_str());
        return 1;
    }
    if (!ReadFileContents(defPath, def)) {
        fprintf(stderr, "%s: cannot read the file\n", defPath.c_str());
        return 1;
    }

    CompileInput input;
    input.script = script;
    input.scriptName = scriptPath;
    input.scriptDir = DirectoryOf(scriptPath);
    input.def = def;
    input.defName = defPath;
    CompiledModule module;
    std::string error;
    if (!CompileResources(input, module, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    std::string source =
        EmitModuleSource(module, symbol, BaseName(scriptPath) + " and " + BaseName(defPath));
    // Written beside the target and renamed, so a failed run never leaves half a file.
    std::string temp = outPath + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(source.data(), static_cast<std::streamsize>(source.size()));
        if (!out) {
            fprintf(stderr, "%s: cannot write the file\n", temp.c_str());
            return 1;
        }
    }
    if (rename(temp.c_str(), outPath.c_str()) != 0) {
        fprintf(stderr, "%s: cannot write the file\n", outPath.c_str());
        remove(temp.c_str());
        return 1;
    }
    return 0;
}
