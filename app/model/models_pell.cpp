// The line that starts at the Pell-2: the Pell-2, Quill-2, Drum-1, Pell-3, Quill-3, Pell-4
// and Brio-5 models; written as told at the top of models_common.cpp.
#include "kvmodel/KVCameraDependentModels.h"

const kvmodel::ModelClass CKVCameraDependentPell2::kClass = {
    .className = "CKVCameraDependentPell2",
    .modelName = "Pell-2",
};

const kvmodel::ModelClass CKVCameraDependentPell2v2::kClass = {
    .className = "CKVCameraDependentPell2v2",
    .base = &CKVCameraDependentPell2::kClass,
};

const kvmodel::ModelClass CKVCameraDependentPell2v4::kClass = {
    .className = "CKVCameraDependentPell2v4",
    .base = &CKVCameraDependentPell2v2::kClass,
};

const kvmodel::ModelClass CKVCameraDependentPell2v5::kClass = {
    .className = "CKVCameraDependentPell2v5",
    .base = &CKVCameraDependentPell2v4::kClass,
};

const kvmodel::ModelClass CKVCameraDependentQuill2::kClass = {
    .className = "CKVCameraDependentQuill2",
    .base = &CKVCameraDependentPell2v2::kClass,
    .modelName = "Quill-2",
};

const kvmodel::ModelClass CKVCameraDependentQuill2v5::kClass = {
    .className = "CKVCameraDependentQuill2v5",
    .base = &CKVCameraDependentQuill2::kClass,
};

const kvmodel::ModelClass CKVCameraDependentQuill2v6::kClass = {
    .className = "CKVCameraDependentQuill2v6",
    .base = &CKVCameraDependentQuill2v5::kClass,
};

const kvmodel::ModelClass CKVCameraDependentDrum1::kClass = {
    .className = "CKVCameraDependentDrum1",
    .base = &CKVCameraDependentPell2v2::kClass,
    .modelName = "Drum-1",
};

const kvmodel::ModelClass CKVCameraDependentDrum1v2::kClass = {
    .className = "CKVCameraDependentDrum1v2",
    .base = &CKVCameraDependentDrum1::kClass,
};

const kvmodel::ModelClass CKVCameraDependentPell3::kClass = {
    .className = "CKVCameraDependentPell3",
    .base = &CKVCameraDependentDrum1::kClass,
    .modelName = "Pell-3",
};

const kvmodel::ModelClass CKVCameraDependentPell3v4::kClass = {
    .className = "CKVCameraDependentPell3v4",
    .base = &CKVCameraDependentPell3::kClass,
};

const kvmodel::ModelClass CKVCameraDependentQuill3::kClass = {
    .className = "CKVCameraDependentQuill3",
    .base = &CKVCameraDependentPell3::kClass,
    .modelName = "Quill-3",
};

const kvmodel::ModelClass CKVCameraDependentPell4::kClass = {
    .className = "CKVCameraDependentPell4",
    .base = &CKVCameraDependentQuill3::kClass,
    .modelName = "Pell-4",
};

const kvmodel::ModelClass CKVCameraDependentBrio5::kClass = {
    .className = "CKVCameraDependentBrio5",
    .base = &CKVCameraDependentPell4::kClass,
    .modelName = "Brio-5",
};
