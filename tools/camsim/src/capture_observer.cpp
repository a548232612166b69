// A test sees each captured image as the camera makes it, before the computer takes it away.
#include "camsim/device.h"

namespace camsim {

void Device::setCaptureObserver(std::function<void(const Object&)> observer) {
    Lock l(mu_);
    captureObserver_ = std::move(observer);
}

}  // namespace camsim
