/*
 * Keeps the player's English texts in one constant table and hands them out by number, either as a
 * pointer into the table or as a copy in the caller's buffer. The copying function goes through
 * the lookup, so both give the same text for an id. The table is built from constants and does not
 * change at run time, so no loading step has to come first and the lookup needs no lock. An id
 * without a text is an ordinary result that callers must expect: nullptr from the lookup, 0 from
 * the copy.
 */
#include "shell/string_table.h"

namespace {

// Pairs a number with its text; rows are found by id, not by position, so they may stand in
// whatever order suits the grouping.
struct Entry {
  // Named STR_ constants and plain numbers share one number space: 196, 201, 312 and 412 are taken
  // by names in the header, so a new plain row must not use them.
  int32_t id;
  // Points at a string literal, which lives as long as the program; whoever receives the pointer
  // must neither free it nor write through it.
  const char16_t* text;
};

// Texts are stored raw. Ids 164, 396, 397 and 413 hold a %s and 373 holds a %d, which the code
// showing them has to fill, so a reworded text must keep its placeholder. Trailing spaces, as in
// "Name: ", belong to the text and are returned with it. When an id is listed twice, as 207 is,
// the earlier row answers, so a change made to the later row alone would not show.
const Entry STRINGS[] = {
    {STR_TITLE, u"KvWidgetsPlayer"},
    {STR_MAIN_CLASS, u"KvWIDGETSPLAYER"},
    {130, u"Cancel"},
    {135, u"Error occured."},
    {137, u"Canceled installation."},
    {138, u"Latest version is already installed. No update needed."},
    {140, u"Cannot confirm the security of the target host. Connect?"},
    {143, u"Cannot confirm the security of the target host. Installation failed."},
    {144, u"Not enough space. Installation failed."},
    {145, u"Invalid content. Installation failed."},
    {146, u"Invalid descriptor. Installation failed."},
    {148, u"Package size too large. Installation failed."},
    {149, u"Cannot update opened widget."},
    {150, u"No more widgets can be installed."},
    {151, u"Downloading..."},
    {164, u"Install this widget?\nDownload size : %s KB"},
    {166, u"Installed."},
    {167, u"Descriptor size\ntoo large.\nInstallation failed."},
    {173, u"File not found.\nInstallation failed."},
    {174, u"File required by application not found.\nInstallation failed."},
    {175, u"File I/O error occurred.\nInstallation failed."},
    {176, u"Invalid package.\nInstallation failed."},
    {177, u"Invalid package size.\nInstallation failed."},
    {178, u"Invalid package attributes.\nInstallation failed."},
    {179, u"Canceled.\nInstallation failed."},
    {180, u"Communication error occurred.\nInstallation failed."},
    {195, u"Warning"},
    {STR_INFORMATION, u"Information"},
    {197, u"Confirm"},
    {198, u"Error"},
    {199, u"File is damaged.\nRestart Tobrel."},
    {200, u"File is damaged. Cannot open this widget."},
    {391, u"Starting external application is restricted by option setting."},
    {396, u"Start %s ?"},
    {397, u"Could not start %s."},
    {413, u"Install %s?"},
    {414, u"Exceeded maximum number of open widgets."},
    // The widget manager.
    {136, u"Check for update?"},
    {139, u"Updated."},
    {155, u"Uninstalled."},
    {157, u"Not enough space. Renaming failed."},
    {160, u"New version is available.\nUpdate?"},
    {204, u"Open"},
    {205, u"Select widgets you want to open."},
    {206, u"Checking..."},
    {207, u"Update"},
    {209, u"Select all"},
    {210, u"Uninstall"},
    {211, u"Select a widget you want to uninstall."},
    {212, u"Uninstall this widget?"},
    {350, u"Uninstall"},
    {395, u"This widget is running. \nUninstall?"},
    {407, u"Widgets to update"},
    {408, u"Following content has a security problem. Canceling execution."},
    {409, u"Update failed with following content."},
    {410, u"Update failed"},
    {411, u"Warning!"},
    {STR_ERROR_TERMINATED, u"Error occurred.\nTobrel terminated."},
    {STR_INSUFFICIENT_MEMORY, u"Insufficient memory."},
    {STR_INSTALL_NEXT_START, u"Install on next start."},
    // The desktop, its menus and the host-request answers.
    {127, u"Menu"},
    {131, u"Jump out"},
    {181, u"Operation"},
    {202, u"Jump in"},
    {203, u"Jump out"},
    {207, u"Update"},
    {301, u"Cannot open file."},
    {302, u"Cannot read file."},
    {304, u"Cannot write file."},
    {315, u"Communication error occurred. (TCP)"},
    {316, u"Communication error occurred. (DNS)"},
    {340, u"Communication error occurred. (SSL)"},
    {341, u"Communication error occurred. (Timeout)"},
    {342, u"Communication error occurred. (Authentication)"},
    {343, u"Cannot establish SSL communication.\nCommunication error occurred in SSL."},
    {344, u"Cannot establish SSL communication.\nHandshake error occurred in SSL."},
    {345, u"Page too large."},
    {346, u"Authentication failed"},
    {347, u"Insufficient memory.\nThis widget will be closed."},
    {415, u"Alert"},
    {STR_ARCH_LANGUAGE_SET, u"UNIVERSAL"},
    {STR_DETECT_LANGUAGE_SET, u"WESTERN"},
    {STR_FONT_FACE, u"DejaVu Sans"},
    // The UI helpers' dialogs and questions.
    {102, u"OK"},
    {154, u"Start browser?"},
    {159, u"Saving...."},
    {193, u"Starting browser is restricted by option setting."},
    {321, u"Cannot start browser."},
    {371, u"Dial-up connection"},
    {372, u"Starting dial-up connection."},
    {373, u"You will be automatically connected\nin %d seconds."},
    // The about, property and settings dialogs.
    {229, u"About"},
    {214, u"Property"},
    {364, u"Tobrel "},
    {365, u"LX"},
    {366, u"R"},
    {367, u"-"},
    {369, u"001"},
    {370, u" "},
    {388, u"PRO"},
    {389, u"STD"},
    {STR_PRODUCT, u"Tobrel Widgets"},
    {183, u"Name: "},
    {184, u"Version: "},
    {185, u"Profile: "},
    {186, u"Size: "},
    {187, u"Width/Height: "},
    {168, u"Max Width/Height: "},
    {188, u"Description: "},
    {189, u"Author: "},
    {190, u"Author Web address: "},
    {191, u"Author E-mail address: "},
    {169, u"License: "},
    {170, u"License Web address: "},
    {216, u"General"},
    {217, u"Network"},
    {354, u"User"},
    {353, u"Security"},
    {219, u"UI mode: "},
    {220, u"Normal"},
    {221, u"Widget desktop"},
    {359, u"Widget desktop background image: "},
    {362, u"Browse..."},
    {361, u"Max open widgets:"},
    {360, u"Initial memory size (MB):"},
    {231, u"Dial-up:"},
    {232, u"Connect automatically"},
    {363, u"Always ask before connecting"},
    {393, u"Automatically disconnect"},
    {392, u"Automatically disconnect after (min):"},
    {223, u"Proxy:"},
    {226, u"Use specified proxy"},
    {230, u"Address:"},
    {233, u"Port number: "},
    {355, u"Community site authentication"},
    {356, u"Username:"},
    {357, u"Password:"},
    {222, u"Allow network access"},
    {227, u"Allow starting browser"},
    {228, u"Allow starting external application"},
    {351, u"Enable plug-ins"},
    {352, u"Enable JavaScript extension objects"},
    {390, u"Please restart Tobrel to apply settings."},
    {402, u"Cannot set background image."},
};

}  // namespace

// Scans the table from the top and returns at the first matching id; the cost grows with the
// number of rows, but they need no sorting.
const char16_t* App_GetString(int32_t id) {
  for (const Entry& e : STRINGS)
    if (e.id == id) return e.text;
  // Reached when no row matched. The result must be tested before use, since building a string
  // from nullptr is undefined.
  return nullptr;
}

// Copies at most capacity - 1 units and then ends the buffer with a NUL. For id 198, "Error", a
// capacity of 6 gives the whole text and 5, while a capacity of 5 gives "Erro" and 4.
int32_t App_LoadString(int32_t id, char16_t* buffer, int32_t capacity) {
  const char16_t* text = App_GetString(id);
  // Turns away an unknown id, a null buffer and a capacity with no room even for the NUL. The
  // buffer is left untouched here, so after a result of 0 a caller cannot count on finding an
  // empty string in it.
  if (text == nullptr || buffer == nullptr || capacity < 1) return 0;
  int32_t n = 0;
  // Stops at the text's end or with one unit still free, whichever comes first. With a capacity of
  // 1 the limit is 0, so nothing is copied and the buffer becomes an empty string.
  while (text[n] != 0 && n < capacity - 1) {
    buffer[n] = text[n];
    ++n;
  }
  // Stays in bounds because n is at most capacity - 1 when the loop ends.
  buffer[n] = 0;
  // Counts the units copied without the NUL, not the full length of the text. A result of capacity
  // - 1 can therefore mean an exact fit or a cut text.
  return n;
}
