// What the browser core needs of style: the HTML document handler records and the default style
// callback handed to the sub-resource manager.
#pragma once

#include <cstdint>

struct BrowserInstance;

struct NavigationObserver;
struct NavigationAddress;
struct InitiatorInfo;
struct FrameRecord;
// (observer of the navigating frame, target frame, address, initiator, out continue) -> 0 or -6.
typedef int32_t (*JavascriptUrlHook)(const NavigationObserver* observer, FrameRecord* target,
                                     const NavigationAddress* address, const InitiatorInfo* initiator,
                                     int32_t* outContinue);

struct HtmlDocHandler {
  JavascriptUrlHook javascriptUrl;
  intptr_t words[15];
};

// Fills an HtmlDocHandler (the default document handler).
void Hdoc_InitHandler(HtmlDocHandler* handler, intptr_t word);
// Fills the event document handler.
void Hdoc_InitEventHandler(HtmlDocHandler* handler, BrowserInstance* browser);
// The result of style query kind 1 on a style record.
int32_t Css_DefaultStyleCallback(void* styleRecord);
