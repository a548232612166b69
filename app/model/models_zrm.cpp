// The ZRM series, from the ZRM 5A to the ZRM5A II; written as told at the top of
// models_common.cpp.
#include "kvmodel/KVCameraDependentModels.h"

const kvmodel::ModelClass CKVCameraDependentVela1::kClass = {
    .className = "CKVCameraDependentVela1",
    .modelName = "ZRM 5A",
};

const kvmodel::ModelClass CKVCameraDependentVela1v3::kClass = {
    .className = "CKVCameraDependentVela1v3",
    .base = &CKVCameraDependentVela1::kClass,
};

const kvmodel::ModelClass CKVCameraDependentVela1v31::kClass = {
    .className = "CKVCameraDependentVela1v31",
    .base = &CKVCameraDependentVela1v3::kClass,
};

const kvmodel::ModelClass CKVCameraDependentVela1v4::kClass = {
    .className = "CKVCameraDependentVela1v4",
    .base = &CKVCameraDependentVela1v31::kClass,
};

const kvmodel::ModelClass CKVCameraDependentVela2::kClass = {
    .className = "CKVCameraDependentVela2",
    .base = &CKVCameraDependentVela1v31::kClass,
    .modelName = "ZRM 9",
};

const kvmodel::ModelClass CKVCameraDependentVela2v2::kClass = {
    .className = "CKVCameraDependentVela2v2",
    .base = &CKVCameraDependentVela2::kClass,
};

const kvmodel::ModelClass CKVCameraDependentVela3::kClass = {
    .className = "CKVCameraDependentVela3",
    .base = &CKVCameraDependentVela1v31::kClass,
    .modelName = "ZRM 5B",
};

const kvmodel::ModelClass CKVCameraDependentVela3v2::kClass = {
    .className = "CKVCameraDependentVela3v2",
    .base = &CKVCameraDependentVela3::kClass,
};

const kvmodel::ModelClass CKVCameraDependentVela4::kClass = {
    .className = "CKVCameraDependentVela4",
    .base = &CKVCameraDependentVela2v2::kClass,
    .modelName = "ZRM9A",
    .performanceSettingsType = 2,
};

const kvmodel::ModelClass CKVCameraDependentVela2v4::kClass = {
    .className = "CKVCameraDependentVela2v4",
    .base = &CKVCameraDependentVela4::kClass,
};

const kvmodel::ModelClass CKVCameraDependentVela5::kClass = {
    .className = "CKVCameraDependentVela5",
    .base = &CKVCameraDependentVela4::kClass,
    .modelName = "ZRM5A II",
};
