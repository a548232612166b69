// The factory: one table of model name and firmware text against the class it creates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "kvmodel/KVCameraDependentModels.h"

// Creates a model for each pair of name and firmware text and compares the exact class of the
// result. The name must match in full, with case, spaces and even a trailing zero byte counting;
// otherwise the common class is created. The firmware text loses its dots and is read as a whole
// number, which selects the highest version step it reaches. So "5.20" is 520 and reaches the step
// of Pell-1, while "5.2" is 52 and does not.
TEST(CreateInstance, ByModelNameAndFirmwareText) {
    const std::string forty(40, '9');
    // Most pairs sit on either side of a step, such as "3.09" and "3.10", or 309 and 310. The odd
    // texts fix how the number is read: leading white space and a sign are accepted, reading stops
    // at the first other character, no digits give 0, and a number too large stays at the limit
    // instead of wrapping round.
    const struct {
        std::string model;
        std::string firmware;
        // A reference, because type_info cannot be copied; the objects that typeid yields last
        // until the program ends.
        const std::type_info& type;
    } cases[] = {
        {"ZRM 5A", "2.99", typeid(CKVCameraDependentVela1)},
        {"ZRM 5A", "3.00", typeid(CKVCameraDependentVela1v3)},
        {"ZRM 5A", "3.05", typeid(CKVCameraDependentVela1v3)},
        {"ZRM 5A", "3.09", typeid(CKVCameraDependentVela1v3)},
        {"ZRM 5A", "3.10", typeid(CKVCameraDependentVela1v31)},
        {"ZRM 5A", "3.99", typeid(CKVCameraDependentVela1v31)},
        {"ZRM 5A", "4.00", typeid(CKVCameraDependentVela1v4)},
        {"ZRM 5A", "4.10", typeid(CKVCameraDependentVela1v4)},
        {"ZRM 5A", "4.00abc", typeid(CKVCameraDependentVela1v4)},  // digits up to the first other character
        {"ZRM 5A", "", typeid(CKVCameraDependentVela1)},
        {"ZRM 9", "1.99", typeid(CKVCameraDependentVela2)},
        {"ZRM 9", "2.00", typeid(CKVCameraDependentVela2v2)},
        {"ZRM 9", "3.99", typeid(CKVCameraDependentVela2v2)},
        {"ZRM 9", "4.00", typeid(CKVCameraDependentVela2v4)},
        {"ZRM 5B", "1.99", typeid(CKVCameraDependentVela3)},
        {"ZRM 5B", "2.00", typeid(CKVCameraDependentVela3v2)},
        {"ZRM9A", "", typeid(CKVCameraDependentVela4)},
        {"ZRM9A", "1.30", typeid(CKVCameraDependentVela4)},
        {"ZRM5A II", "9.99", typeid(CKVCameraDependentVela5)},
        {"Pell-4", "0.01", typeid(CKVCameraDependentPell4)},
        {"Pell-3", "3.99", typeid(CKVCameraDependentPell3)},
        {"Pell-3", "4.00", typeid(CKVCameraDependentPell3v4)},
        {"Brio-5", "1.00", typeid(CKVCameraDependentBrio5)},
        {"Drum-1", "9.00", typeid(CKVCameraDependentDrum1)},
        {"Quill-2", "4.99", typeid(CKVCameraDependentQuill2)},
        {"Quill-2", "5.00", typeid(CKVCameraDependentQuill2v5)},
        {"Quill-3", "", typeid(CKVCameraDependentQuill3)},
        {"Pell-2", "1.99", typeid(CKVCameraDependentPell2)},
        {"Pell-2", "2.00", typeid(CKVCameraDependentPell2v2)},
        {"Pell-2", "3.99", typeid(CKVCameraDependentPell2v2)},
        {"Pell-2", "4.00", typeid(CKVCameraDependentPell2v4)},
        {"Pell-1", "5.19", typeid(CKVCameraDependentPell1)},
        {"Pell-1", "5.20", typeid(CKVCameraDependentPell1v52)},
        {"Pell-1", "5.10", typeid(CKVCameraDependentPell1)},
        {"Pell-1", "5.2", typeid(CKVCameraDependentPell1)},  // 52
        {"Pell-1", "", typeid(CKVCameraDependentPell1)},
        {"Pell-1", " -3.1", typeid(CKVCameraDependentPell1)},  // -31
        {"Pell-1", "+5.20", typeid(CKVCameraDependentPell1v52)},
        {"Pell-1", "\t5.2.0", typeid(CKVCameraDependentPell1v52)},  // every dot goes
        {"Pell-1", "4.00abc", typeid(CKVCameraDependentPell1)},
        {"Pell-1", "v5.20", typeid(CKVCameraDependentPell1)},   // no digits: 0
        {"Pell-1", forty, typeid(CKVCameraDependentPell1v52)},  // saturates high
        {"Pell-1", "-" + forty, typeid(CKVCameraDependentPell1)},
        {"Pell-1", "4294967396", typeid(CKVCameraDependentPell1v52)},  // 2^32 + 100 must not wrap to 100
        {"pell-1", "5.20", typeid(CKVCameraDependentCommon)},
        {"PELL-1", "5.20", typeid(CKVCameraDependentCommon)},
        {"ZRM5A", "4.00", typeid(CKVCameraDependentCommon)},
        {"ZRM 5A ", "4.00", typeid(CKVCameraDependentCommon)},
        {" ZRM 9", "4.00", typeid(CKVCameraDependentCommon)},
        {std::string("Pell-1\0", 7), "5.20", typeid(CKVCameraDependentCommon)},
        {"Pell-", "5.20", typeid(CKVCameraDependentCommon)},
        {"", "", typeid(CKVCameraDependentCommon)},
        {"Pell-2v5", "5.00", typeid(CKVCameraDependentCommon)},
    };
    for (const auto& c : cases) {
        // The factory returns a plain pointer to an object that the caller owns and must delete.
        std::unique_ptr<CKVCameraDependent> m(CKVCameraDependent::CreateInstance(c.model, c.firmware));
        // Stops the test here, since the next check dereferences the pointer. An unknown name must
        // still give an object, never null.
        ASSERT_NE(m, nullptr);
        // typeid compares the exact class. A dynamic_cast would also accept a class derived from
        // the expected one, and so miss a firmware step taken too early.
        EXPECT_EQ(typeid(*m), c.type)
            << '"' << c.model << "\" \"" << c.firmware << "\" gave " << m->GetModelClass().className;
    }
    std::unique_ptr<CKVCameraDependent> common(CKVCameraDependent::CreateInstance("Unknown", "1.00"));
    EXPECT_TRUE(common->m_bCommonModel);
    // The common class does not repeat the name it was asked for: "Unknown" comes back as an empty
    // text, so callers need the name from elsewhere.
    EXPECT_STREQ(common->GetModelName(), "");
}
