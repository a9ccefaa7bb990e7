// tobrel-launch: what the desktop runs when the user opens a ".wgt" file. It hands its command line
// to the running player through the player's "wdg_cmd" exchange and two messages to its main
// window, or starts the player from its install folder with the same arguments. A named mutex lets
// one launcher at a time do this.
#pragma once

#include <cstdint>
#include <string>

// The program: 1 when the command line was handed over or the player was started, 0 when the
// launcher gave up (another launcher is at work, the line is too long, the hand-over failed).
int32_t Launch_Main(int argc, char** argv);
// The player's install folder followed by fileName (a '/' and a name): the registry's
// "InstallDir" when it is set, else the folder of this program. The result carries no meaning.
int32_t Launch_GetInstallDir(const char16_t* fileName, std::u16string* out);
// The arguments as one command line in out: joined by blanks, an argument holding a blank or a tab
// in double quotes. 1 when done; 0 (out empty) when an argument holds a double quote, which the
// player's reading of the line cannot tell from quoting.
int32_t Launch_JoinArguments(int argc, char** argv, std::string* out);
