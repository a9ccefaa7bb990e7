// The application object's part in the view host: the registry at start and shutdown, the view
// host registered over the drawing port, and the operations that stand in for five table slots.
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "shell/view_host.h"

namespace {

VhostReplacedSlots g_replaced{};

}  // namespace

int32_t App_CreateControlRegistry(PlayerApp* app) {
  return Vhost_CreateRegistry(&app->controlRegistry, &app->browser);
}

void App_RemoveControlRegistry(PlayerApp* app) { Vhost_FreeRegistry(&app->controlRegistry); }

void App_SetupViewHost(PlayerApp* app) {
  ControlRegistry** holder = &app->controlRegistry;
  if (*holder == nullptr) return;
  Vhost_RegisterPort(holder, &app->gdiPort, &app->gdiPort2, nullptr);
  Vhost_BindSlot0(holder);

  ControlRegistrySettings settings;
  Vhost_ClearSettings(&settings);
  Vhost_SetSetting11(&settings, 0);
  Vhost_SetSetting12(&settings, 10);
  Vhost_ApplySettings(holder, &settings);
  Vhost_FreeSettings(&settings);

  const intptr_t context = reinterpret_cast<intptr_t>(app);
  Vhost_SetBeginFileChoice(holder, Ui_BeginFileChoice, context);
  Vhost_SetEndFileChoice(holder, Ui_EndFileChoice, context);
  Vhost_SetBeginTextEdit(holder, Vhost_BeginPlayerEdit, context);
  Vhost_SetEndTextEdit(holder, Vhost_EndPlayerEdit, context);

  ViewHostOps& ops = (*holder)->slotOps[0];
  g_replaced = VhostReplacedSlots{ops.setControlProperty, ops.getControlProperty, ops.showControl, ops.moveControl,
                                  ops.scrollView};
  ops.setControlProperty = App_TextEntryRequest;
  ops.getControlProperty = App_TextEntryQuery;
  ops.showControl = App_TextEntryShow;
  ops.moveControl = App_TextEntryMove;
  ops.scrollView = App_TextEntryPlace;

  Vhost_SetTextHook(holder, GdiPort_GetTextHook());
}

const VhostReplacedSlots* App_GetReplacedSlots() { return &g_replaced; }

namespace {

// The value request's selector.
constexpr intptr_t VALUE_SELECTOR = 0;

CtlHandle ControlOf(intptr_t control) { return reinterpret_cast<CtlHandle>(control); }

bool IsValueRequest(intptr_t property) {
  return property != 0 && reinterpret_cast<const intptr_t*>(property)[0] == VALUE_SELECTOR;
}

}  // namespace

intptr_t App_TextEntryRequest(intptr_t control, intptr_t property) {
  if (IsValueRequest(property)) Vhost_EditBoxWriteText(ControlOf(control), reinterpret_cast<const intptr_t*>(property));
  return g_replaced.setControlProperty(control, property);
}

intptr_t App_TextEntryQuery(intptr_t control, intptr_t property) {
  if (IsValueRequest(property) && Vhost_EditBoxReadText(ControlOf(control), reinterpret_cast<intptr_t*>(property)) != 0)
    return 1;
  return g_replaced.getControlProperty(control, property);
}

// The edit box draws over its control wherever the control is drawn: showing, moving and scrolling
// have no window of the player's to follow.
intptr_t App_TextEntryShow(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  return g_replaced.showControl(a, b, c, d, e);
}
intptr_t App_TextEntryMove(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  return g_replaced.moveControl(a, b, c, d, e);
}
intptr_t App_TextEntryPlace(intptr_t view, intptr_t target, const Rect* rect, int32_t dx, int32_t dy) {
  return g_replaced.scrollView(view, target, rect, dx, dy);
}
