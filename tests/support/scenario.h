// A headless saver run for tests: a screen of a chosen size on the virtual clock, a private
// Windows directory, scripted input, and the program's module.
#pragma once

#include <string>

#include "win16.h"
#include "win16_host.h"

extern const ModuleImage ProgramModule;

class Scenario {
  public:
    explicit Scenario(int width = 640, int height = 480, DWORD startTime = 0);
    ~Scenario();

    const std::string& Dir() const { return dir_; }
    std::string IniPath() const { return dir_ + "/control.ini"; }
    void WriteIni(const std::string& content) const;
    std::string ReadIni() const;

    // Starts the task (instance lock included) and runs the entry with a command line.
    SHORT Run(const char* commandLine);
    HINSTANCE Instance() const { return instance_; }

  private:
    std::string dir_;
    HINSTANCE instance_ = 0;
};

// The picture's pixel (x, y), 0x00RRGGBB, from resources/picture.bmp.
DWORD PicturePixel(int x, int y);
