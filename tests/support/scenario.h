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
    // Where a test writes a picture: $ZOVA_PICTURES_DIR when set (to make the README's pictures),
    // else this scenario's own directory, which goes with it.
    std::string PicturePath(const char* name) const;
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

// A control.ini with protection on, `password` stored in its encoded form, and the saver's
// speed and piece size.
std::string ProtectedIni(const char* password, int speed = 100, const char* size = "Large");
// Scripts typing `text` from time `t` on (shift held for capitals); `t` moves past it.
void ScriptTyping(DWORD& t, const char* text);
// The active window when it is not the saver's: the prompt or its notice.
HWND PromptWindow();

// The picture's pixel (x, y), 0x00RRGGBB, from resources/picture.bmp.
DWORD PicturePixel(int x, int y);
