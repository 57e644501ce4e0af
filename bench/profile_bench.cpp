// Profile reads and writes against a control.ini of the size and shape a long-used desktop has:
// about 20 KB of other programs' sections and comments with CRLF line ends, the saver's own
// section near the end.
#include <win16.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string RealisticControlIni() {
    std::string ini;
    auto line = [&ini](const std::string& text) { ini += text + "\r\n"; };
    line("[current]");
    line("color schemes=Default");
    line("");
    line("[color schemes]");
    for (int i = 0; i < 24; ++i) {
        line("Scheme " + std::to_string(i) +
             "=E6FFFF,CAFFFF,FFFFFF,0,FFFFFF,0,800000,C0C0C0,FFFFFF,4080FF,C0C0C0,0,C0C0C0,"
             "C0C0C0,808080,0,808080,800000,FFFFFF,0,FFFFFF");
    }
    line("");
    line("; patterns the desktop offers");
    line("[Patterns]");
    for (int i = 0; i < 40; ++i) {
        line("Pattern" + std::to_string(i) + "=" + std::to_string(i * 7 % 256) + " 136 " +
             std::to_string(i * 13 % 256) + " 34 85 170 85 170");
    }
    line("");
    for (int program = 0; program < 30; ++program) {
        line("; settings kept by program " + std::to_string(program));
        line("[Program" + std::to_string(program) + ".Settings]");
        for (int key = 0; key < 12; ++key) {
            line("Option" + std::to_string(key) + " = " + std::to_string(program * key) +
                 ",value text for option " + std::to_string(key));
        }
        line("");
    }
    line("[Custom Colors]");
    for (char c = 'A'; c <= 'P'; ++c)
        line(std::string("Color") + c + "=FFFFFF");
    line("");
    line("[Screen Saver.Picture]");
    line("Speed=50");
    line("Density=20");
    line("PWProtected=1");
    line("Password=\"x?z'q\"");
    line("");
    line("[installed]");
    line("3.1=yes");
    line("");
    return ini;
}

class Profile {
  public:
    Profile() {
        std::string pattern = (fs::temp_directory_path() / "zova-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        dir_ = pattern;
        setenv("ZOVA_WINDIR", dir_.c_str(), 1);
        std::ofstream(dir_ + "/control.ini", std::ios::binary) << RealisticControlIni();
    }
    ~Profile() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    size_t Size() const { return fs::file_size(dir_ + "/control.ini"); }

  private:
    std::string dir_;
};

void BM_ReadKeyNearTheEnd(benchmark::State& state) {
    Profile profile;
    char buffer[64];
    for (auto _ : state) {
        SHORT n = GetPrivateProfileString("Screen Saver.Picture", "Password", "", buffer,
                                          sizeof buffer, "control.ini");
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
    state.counters["file_bytes"] = static_cast<double>(profile.Size());
}
BENCHMARK(BM_ReadKeyNearTheEnd);

void BM_WriteOneKey(benchmark::State& state) {
    Profile profile;
    bool odd = false;
    for (auto _ : state) {
        // A changing value, so every call really replaces the file.
        odd = !odd;
        BOOL ok = WritePrivateProfileString("Screen Saver.Picture", "Speed", odd ? "51" : "50",
                                            "control.ini");
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(profile.Size());
}
BENCHMARK(BM_WriteOneKey)->Unit(benchmark::kMicrosecond);

} // namespace
