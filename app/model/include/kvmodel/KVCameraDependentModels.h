/*
 * Declares the C++ class tree that parallels the descriptions linked through their base pointers.
 * Creating a class hands its own description up through the constructors of its ancestors to
 * CKVCameraDependent, which does the applying. The two trees must agree, because settings follow
 * the description's base pointer while casts follow C++ inheritance. A cast therefore also matches
 * descendants: a Brio-5 object passes a dynamic_cast to CKVCameraDependentPell2v2, so test for the
 * more derived class first.
 */
#pragma once
// The per-model knowledge classes. Each is its description (kClass, in the models_*.cpp
// files) applied from the root down; the C++ classes give the factory something to create
// and callers something to dynamic_cast to.
#include "kvmodel/KVCameraDependent.h"

// The public constructor supplies this class's own kClass; the protected one only forwards the
// leaf it is given. For CKVCameraDependentPell1v52, Pell1 receives Pell1v52's description and
// never starts from its own, so the chain is applied once. Each use defines a complete class, so a
// base must be listed before the classes derived from it. The kClass objects hold vectors filled
// during static initialisation, so create no model object from another file's static initialiser.
#define KV_MODEL_CLASS(Name, Base)                                     \
    class Name : public Base {                                         \
    public:                                                            \
        static const kvmodel::ModelClass kClass;                       \
        Name() : Name(kClass) {}                                       \
                                                                       \
    protected:                                                         \
        explicit Name(const kvmodel::ModelClass& leaf) : Base(leaf) {} \
    };

// The class tree: class, base.
KV_MODEL_CLASS(CKVCameraDependentCommon, CKVCameraDependent)
KV_MODEL_CLASS(CKVCameraDependentPell1, CKVCameraDependent)
KV_MODEL_CLASS(CKVCameraDependentPell1v52, CKVCameraDependentPell1)
KV_MODEL_CLASS(CKVCameraDependentVela1, CKVCameraDependent)
KV_MODEL_CLASS(CKVCameraDependentVela1v3, CKVCameraDependentVela1)
KV_MODEL_CLASS(CKVCameraDependentVela1v31, CKVCameraDependentVela1v3)
KV_MODEL_CLASS(CKVCameraDependentVela1v4, CKVCameraDependentVela1v31)
KV_MODEL_CLASS(CKVCameraDependentVela2, CKVCameraDependentVela1v31)
KV_MODEL_CLASS(CKVCameraDependentVela2v2, CKVCameraDependentVela2)
KV_MODEL_CLASS(CKVCameraDependentVela3, CKVCameraDependentVela1v31)
KV_MODEL_CLASS(CKVCameraDependentVela3v2, CKVCameraDependentVela3)
KV_MODEL_CLASS(CKVCameraDependentVela4, CKVCameraDependentVela2v2)
KV_MODEL_CLASS(CKVCameraDependentVela2v4, CKVCameraDependentVela4)
KV_MODEL_CLASS(CKVCameraDependentVela5, CKVCameraDependentVela4)
KV_MODEL_CLASS(CKVCameraDependentPell2, CKVCameraDependent)
KV_MODEL_CLASS(CKVCameraDependentPell2v2, CKVCameraDependentPell2)
KV_MODEL_CLASS(CKVCameraDependentPell2v4, CKVCameraDependentPell2v2)
KV_MODEL_CLASS(CKVCameraDependentPell2v5, CKVCameraDependentPell2v4)
KV_MODEL_CLASS(CKVCameraDependentQuill2, CKVCameraDependentPell2v2)
KV_MODEL_CLASS(CKVCameraDependentQuill2v5, CKVCameraDependentQuill2)
KV_MODEL_CLASS(CKVCameraDependentQuill2v6, CKVCameraDependentQuill2v5)
KV_MODEL_CLASS(CKVCameraDependentDrum1, CKVCameraDependentPell2v2)
KV_MODEL_CLASS(CKVCameraDependentDrum1v2, CKVCameraDependentDrum1)
KV_MODEL_CLASS(CKVCameraDependentPell3, CKVCameraDependentDrum1)
KV_MODEL_CLASS(CKVCameraDependentPell3v4, CKVCameraDependentPell3)
KV_MODEL_CLASS(CKVCameraDependentQuill3, CKVCameraDependentPell3)
KV_MODEL_CLASS(CKVCameraDependentPell4, CKVCameraDependentQuill3)
KV_MODEL_CLASS(CKVCameraDependentBrio5, CKVCameraDependentPell4)

#undef KV_MODEL_CLASS
