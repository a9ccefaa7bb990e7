// The tests' fixed-metric font (tools/make_test_font.py: advance half the size, ascent three quarters,
// descent one quarter), made once per test program in a temporary folder and named by
// TOBREL_FONT_FILE, so that no output depends on the host's fonts. Call before the fonts it must serve are made.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline const std::string& TestFontFile() {
  static const std::string path = [] {
    char folder[] = "/tmp/tobrel-font-XXXXXX";
    if (mkdtemp(folder) == nullptr) return std::string();
    std::string file = std::string(folder) + "/fixed.ttf";
    std::string command = "/usr/bin/python3 " TOBREL_SOURCE_DIR "/tools/make_test_font.py " + file;
    if (std::system(command.c_str()) != 0) return std::string();
    setenv("TOBREL_FONT_FILE", file.c_str(), 1);
    return file;
  }();
  EXPECT_FALSE(path.empty()) << "the test font could not be made (python3-fonttools)";
  return path;
}
