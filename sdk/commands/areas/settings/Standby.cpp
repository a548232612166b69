// The standby that drops the camera's objects drops the handle's queue with them, through the
// image command that clears all images.
#include "settings/Run.h"
#include "settings/Settings.h"
#include "shooting/ImageTransfer.h"

long ClearAllImagesAfterStandby(char** hCamera) {
    return kvsettings::Guard([&]() -> long {
        CSDKAPI* instance = kvsettings::Instance(hCamera);
        if (!instance) return -1;
        CCameraCommandReadImage command(CCameraCommandReadImage::API_CLEAR_ALL_IMAGE, hCamera, nullptr, nullptr, 0, 0);
        return instance->API_CommandExec(command);
    });
}
