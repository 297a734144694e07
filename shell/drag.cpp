#include "shell/drag.h"

namespace shell {

namespace {
constexpr unsigned kPrimaryButton = 1;
}

void DragGesture::pressed(const PointerPress& press) {
    if (press.button == kPrimaryButton) held_ = press;
}

void DragGesture::released(unsigned button) {
    if (button == kPrimaryButton) held_.reset();
}

std::optional<PointerPress> DragGesture::takeMoveStart() {
    auto press = held_;
    held_.reset();
    return press;
}

}  // namespace shell
