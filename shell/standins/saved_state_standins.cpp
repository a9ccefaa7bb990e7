// The widgets' saved state as the program keeps it until the desktop stores it with the widget:
// in memory, per store and widget id, for the life of the process.
#include <map>
#include <string>
#include <utility>

#include "shell/desktop_dialog.h"

namespace {

struct SavedState {
  std::u16string packagePath;
  int32_t packageSize = 0;
  int32_t securityMark = 0;
};

std::map<std::pair<WidgetStore*, int32_t>, SavedState>& States() {
  static std::map<std::pair<WidgetStore*, int32_t>, SavedState> states;
  return states;
}

}  // namespace

int32_t Desk_GetSavedPackageInfo(WidgetStore* store, int32_t widgetId, char16_t* path, int32_t capacity,
                                 int32_t* size) {
  if (path == nullptr || capacity < 1) return -1;
  const auto it = States().find({store, widgetId});
  const SavedState state = it != States().end() ? it->second : SavedState{};
  const size_t n = state.packagePath.size() < static_cast<size_t>(capacity) ? state.packagePath.size() : 0;
  state.packagePath.copy(path, n);
  path[n] = 0;
  if (size != nullptr) *size = state.packageSize;
  return 0;
}

int32_t Desk_SetSavedPackageInfo(WidgetStore* store, int32_t widgetId, const char16_t* path, int32_t size) {
  SavedState& state = States()[{store, widgetId}];
  state.packagePath = path != nullptr ? std::u16string(path).substr(0, 259) : std::u16string();
  state.packageSize = size;
  return 0;
}

int32_t Desk_GetSecurityMark(WidgetStore* store, int32_t widgetId) {
  const auto it = States().find({store, widgetId});
  return it != States().end() ? it->second.securityMark : 0;
}

int32_t Desk_SetSecurityMark(WidgetStore* store, int32_t widgetId, int32_t mark) {
  States()[{store, widgetId}].securityMark = mark != 0 ? 1 : 0;
  return 0;
}
