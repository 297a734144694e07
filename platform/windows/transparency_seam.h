#pragma once
// The two records SetWindowCompositionAttribute takes, in the 64-bit layout
// Windows reads them in, and a seam for tests to watch the call.
#include <cstddef>
#include <cstdint>

#include <windows.h>

struct accentPolicy {
    uint32_t AccentState;
    uint32_t AccentFlags;
    uint32_t GradientColor;
    uint32_t AnimationId;
};
static_assert(sizeof(accentPolicy) == 16);
static_assert(offsetof(accentPolicy, AccentState) == 0);
static_assert(offsetof(accentPolicy, AccentFlags) == 4);
static_assert(offsetof(accentPolicy, GradientColor) == 8);
static_assert(offsetof(accentPolicy, AnimationId) == 12);

struct windowCompositionAttribData {
    uint32_t Attrib;
    void* PvData;
    size_t CbData;
};
static_assert(sizeof(void*) == 8, "the records are laid out for 64-bit Windows");
static_assert(sizeof(windowCompositionAttribData) == 24);
static_assert(offsetof(windowCompositionAttribData, Attrib) == 0);
static_assert(offsetof(windowCompositionAttribData, PvData) == 8);
static_assert(offsetof(windowCompositionAttribData, CbData) == 16);

constexpr uint32_t accentDisabled = 0;
constexpr uint32_t accentPolicyAttribute = 19;

// When set, called with the window and the record just before the call to
// SetWindowCompositionAttribute, and with that call's result just after.
struct TransparencyObserver {
    void (*before)(HWND hwnd, const windowCompositionAttribData& data) = nullptr;
    void (*after)(BOOL result) = nullptr;
};
TransparencyObserver& transparencyObserver();
