#include "support/scenario.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "password/encoding.h"
#include "shell/shell.h"
#include "support/bmp.h"

namespace {

// A fresh directory under $TMPDIR (else /tmp); without one the test cannot run at all.
std::string MakeTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/zova-test-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        std::perror(("mkdtemp " + path).c_str());
        std::abort();
    }
    return path;
}

} // namespace

Scenario::Scenario(int width, int height, DWORD startTime) : dir_(MakeTempDir()) {
    setenv("ZOVA_WINDIR", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("ZOVA_HELPDIR", ZOVA_SOURCE_DIR "/resources", 1);
    win16host::UseHeadless(width, height, true, startTime);
}

Scenario::~Scenario() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    int rc = std::system(cmd.c_str());
    (void)rc;
}

std::string Scenario::PicturePath(const char* name) const {
    const char* dir = std::getenv("ZOVA_PICTURES_DIR");
    return std::string(dir != nullptr && *dir ? dir : dir_.c_str()) + "/" + name;
}

void Scenario::WriteIni(const std::string& content) const {
    std::ofstream(IniPath(), std::ios::binary) << content;
}

std::string Scenario::ReadIni() const {
    std::ifstream in(IniPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

SHORT Scenario::Run(const char* commandLine) {
    // The program's module-wide state lives once per process, as it does when it loads: one
    // run per process (each test has its own; InChild gives a test more).
    static bool ran = false;
    if (ran) {
        ADD_FAILURE() << "the program runs once per process; run each further run InChild";
        return -1;
    }
    ran = true;
    win16host::TaskStart t = win16host::StartTask(ProgramModule, commandLine);
    instance_ = t.instance;
    std::string cmd = commandLine;
    SHORT code = SaverMain(t.instance, t.previousInstance, cmd.data(), SW_SHOWNORMAL);
    win16host::EndTask();
    return code;
}

DWORD PicturePixel(int x, int y) {
    static const BmpPicture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    return picture.Loaded() ? picture.At(x, y) : 0xFFFFFFFFu;
}

std::string ProtectedIni(const char* password, int speed, const char* size) {
    char encoded[21] = {};
    lstrcpy(encoded, password);
    EncodePassword(encoded);
    return "[ScreenSaver.VELTANO]\nSpeed=" + std::to_string(speed) + "\nSize=" + size +
           "\nPWProtected=1\n[ScreenSaver]\nPassword=" + encoded + "\n";
}

void ScriptTyping(DWORD& t, const char* text) {
    for (const char* p = text; *p; ++p) {
        BYTE c = static_cast<BYTE>(*p);
        WORD vk = static_cast<WORD>(std::toupper(c));
        bool shifted = std::isupper(c) != 0;
        if (shifted)
            win16host::ScriptKey(t++, VK_SHIFT, true);
        win16host::ScriptKey(t++, vk, true, static_cast<char>(c));
        win16host::ScriptKey(t++, vk, false);
        if (shifted)
            win16host::ScriptKey(t++, VK_SHIFT, false);
    }
}

HWND PromptWindow() {
    HWND active = GetActiveWindow();
    return active != SaverWindow ? active : 0;
}
