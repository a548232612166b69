// The value-name tables: camera value and localisation key of every row, in display order,
// each closed by its end row.
#include "kvcamera/KVValueNames.h"

// Constant data that pairs camera codes with text keys, so a code can be turned into a label or a
// label back into its code. The end of a table is known by its null key, not by its value, because
// 0 is also a real code, as in the battery and exposure bias tables. A code has meaning only
// inside its own table: 1 is manual exposure here but average metering further down. Tables that
// differ only in a final A, B or C list different choices for one setting. A const array is
// visible to other sources only if an extern declaration precedes it.
const ValueNameItem AEModeValueNames[] = {
    {"KVCamera_AEMode_P", 6}, {"KVCamera_AEMode_S", 4}, {"KVCamera_AEMode_A", 3}, {"KVCamera_AEMode_M", 1},
    {nullptr, 0},
};
// Positive values are microseconds on the exact halving scale, cut to whole numbers: 1/1000 is
// really 1/1024 s, 976.56, stored as 976, so a computed 1000 matches no row. Keys ending in S hold
// plain seconds: 60S is 60000000 but 60 is 64000000. The minute rows are codes, not durations,
// rising by 30 from 64000030 for 2M to 64000180 for 60M. X rows are negated microseconds, and
// equal labels may differ: 800 is 812749338, X_800 is -776046882. BULB's -1 cannot clash, as the X
// row nearest zero is -15. X_2000 at -2048000000 is close to the signed 32-bit limit.
const ValueNameItem ShutterSpeedValueNames[] = {
    {"KVCamera_ShutterSpeed_1_32000", 30}, {"KVCamera_ShutterSpeed_1_25000", 38},
    {"KVCamera_ShutterSpeed_1_24000", 43}, {"KVCamera_ShutterSpeed_1_20000", 48},
    {"KVCamera_ShutterSpeed_1_16000", 61}, {"KVCamera_ShutterSpeed_1_13000", 76},
    {"KVCamera_ShutterSpeed_1_12000", 86}, {"KVCamera_ShutterSpeed_1_10000", 96},
    {"KVCamera_ShutterSpeed_1_8000", 122}, {"KVCamera_ShutterSpeed_1_6400", 153},
    {"KVCamera_ShutterSpeed_1_6000", 172}, {"KVCamera_ShutterSpeed_1_5000", 193},
    {"KVCamera_ShutterSpeed_1_4000", 244}, {"KVCamera_ShutterSpeed_1_3200", 307},
    {"KVCamera_ShutterSpeed_1_3000", 345}, {"KVCamera_ShutterSpeed_1_2500", 387},
    {"KVCamera_ShutterSpeed_1_2000", 488}, {"KVCamera_ShutterSpeed_1_1600", 615},
    {"KVCamera_ShutterSpeed_1_1500", 690}, {"KVCamera_ShutterSpeed_1_1250", 775},
    {"KVCamera_ShutterSpeed_1_1000", 976}, {"KVCamera_ShutterSpeed_1_800", 1230},
    {"KVCamera_ShutterSpeed_1_750", 1381}, {"KVCamera_ShutterSpeed_1_640", 1550},
    {"KVCamera_ShutterSpeed_1_500", 1953}, {"KVCamera_ShutterSpeed_1_400", 2460},
    {"KVCamera_ShutterSpeed_1_350", 2762}, {"KVCamera_ShutterSpeed_1_320", 3100},
    {"KVCamera_ShutterSpeed_1_250", 3906}, {"KVCamera_ShutterSpeed_1_200", 4921},
    {"KVCamera_ShutterSpeed_1_180", 5524}, {"KVCamera_ShutterSpeed_1_160", 6200},
    {"KVCamera_ShutterSpeed_1_125", 7812}, {"KVCamera_ShutterSpeed_1_100", 9843},
    {"KVCamera_ShutterSpeed_1_90", 11048}, {"KVCamera_ShutterSpeed_1_80", 12401},
    {"KVCamera_ShutterSpeed_1_60", 15625}, {"KVCamera_ShutterSpeed_1_50", 19686},
    {"KVCamera_ShutterSpeed_1_45", 22097}, {"KVCamera_ShutterSpeed_1_40", 24803},
    {"KVCamera_ShutterSpeed_1_30", 31250}, {"KVCamera_ShutterSpeed_1_25", 39372},
    {"KVCamera_ShutterSpeed_1_20", 49606}, {"KVCamera_ShutterSpeed_1_15", 62500},
    {"KVCamera_ShutterSpeed_1_13", 78745}, {"KVCamera_ShutterSpeed_1_10", 99212},
    {"KVCamera_ShutterSpeed_1_8", 125000}, {"KVCamera_ShutterSpeed_1_6", 157490},
    {"KVCamera_ShutterSpeed_1_5", 198425}, {"KVCamera_ShutterSpeed_1_4", 250000},
    {"KVCamera_ShutterSpeed_1_3", 314980}, {"KVCamera_ShutterSpeed_1_2P5", 396850},
    {"KVCamera_ShutterSpeed_1_2", 500000}, {"KVCamera_ShutterSpeed_1_1P6", 629960},
    {"KVCamera_ShutterSpeed_1_1P5", 707106}, {"KVCamera_ShutterSpeed_1_1P3", 793700},
    {"KVCamera_ShutterSpeed_1", 1000000}, {"KVCamera_ShutterSpeed_1P3", 1259921},
    {"KVCamera_ShutterSpeed_1P5", 1414213}, {"KVCamera_ShutterSpeed_1P6", 1587401},
    {"KVCamera_ShutterSpeed_2", 2000000}, {"KVCamera_ShutterSpeed_2P5", 2519842},
    {"KVCamera_ShutterSpeed_3", 3174802}, {"KVCamera_ShutterSpeed_4", 4000000},
    {"KVCamera_ShutterSpeed_5", 5039684}, {"KVCamera_ShutterSpeed_6P5", 6349604},
    {"KVCamera_ShutterSpeed_8", 8000000}, {"KVCamera_ShutterSpeed_10", 10079368},
    {"KVCamera_ShutterSpeed_13", 12699208}, {"KVCamera_ShutterSpeed_15", 16000000},
    {"KVCamera_ShutterSpeed_20", 20158736}, {"KVCamera_ShutterSpeed_25", 25398416},
    {"KVCamera_ShutterSpeed_30", 32000000}, {"KVCamera_ShutterSpeed_35S", 35000000},
    {"KVCamera_ShutterSpeed_40S", 40000000}, {"KVCamera_ShutterSpeed_40", 40317473},
    {"KVCamera_ShutterSpeed_45S", 45000000}, {"KVCamera_ShutterSpeed_50S", 50000000},
    {"KVCamera_ShutterSpeed_50", 50796833}, {"KVCamera_ShutterSpeed_55S", 55000000},
    {"KVCamera_ShutterSpeed_60S", 60000000}, {"KVCamera_ShutterSpeed_60", 64000000},
    {"KVCamera_ShutterSpeed_80", 80634947}, {"KVCamera_ShutterSpeed_100", 101593667},
    {"KVCamera_ShutterSpeed_2M", 64000030}, {"KVCamera_ShutterSpeed_125", 128000000},
    {"KVCamera_ShutterSpeed_160", 161269894}, {"KVCamera_ShutterSpeed_200", 203187334},
    {"KVCamera_ShutterSpeed_4M", 64000060}, {"KVCamera_ShutterSpeed_250", 256000000},
    {"KVCamera_ShutterSpeed_320", 322539788}, {"KVCamera_ShutterSpeed_400", 406374669},
    {"KVCamera_ShutterSpeed_8M", 64000090}, {"KVCamera_ShutterSpeed_500", 512000000},
    {"KVCamera_ShutterSpeed_640", 645079577}, {"KVCamera_ShutterSpeed_800", 812749338},
    {"KVCamera_ShutterSpeed_15M", 64000120}, {"KVCamera_ShutterSpeed_1000", 1024000000},
    {"KVCamera_ShutterSpeed_30M", 64000150}, {"KVCamera_ShutterSpeed_60M", 64000180},
    {"KVCamera_ShutterSpeed_BULB", -1}, {"KVCamera_ShutterSpeedX_2000", -2048000000},
    {"KVCamera_ShutterSpeedX_1900", -1910851566}, {"KVCamera_ShutterSpeedX_1800", -1824560574},
    {"KVCamera_ShutterSpeedX_1700", -1625498677}, {"KVCamera_ShutterSpeedX_1600", -1552093764},
    {"KVCamera_ShutterSpeedX_1500", -1448154687}, {"KVCamera_ShutterSpeedX_1400", -1351176100},
    {"KVCamera_ShutterSpeedX_1300", -1290159155}, {"KVCamera_ShutterSpeedX_1200", -1149401137},
    {"KVCamera_ShutterSpeedX_1100", -1097496025}, {"KVCamera_ShutterSpeedX_1000", -1024000000},
    {"KVCamera_ShutterSpeedX_950", -955425783}, {"KVCamera_ShutterSpeedX_900", -912280287},
    {"KVCamera_ShutterSpeedX_850", -812749338}, {"KVCamera_ShutterSpeedX_800", -776046882},
    {"KVCamera_ShutterSpeedX_750", -724077343}, {"KVCamera_ShutterSpeedX_680", -675588050},
    {"KVCamera_ShutterSpeedX_640", -645079577}, {"KVCamera_ShutterSpeedX_600", -574700568},
    {"KVCamera_ShutterSpeedX_550", -548748012}, {"KVCamera_ShutterSpeedX_500", -512000000},
    {"KVCamera_ShutterSpeedX_480", -477712891}, {"KVCamera_ShutterSpeedX_450", -456140143},
    {"KVCamera_ShutterSpeedX_420", -406374669}, {"KVCamera_ShutterSpeedX_400", -388023441},
    {"KVCamera_ShutterSpeedX_350", -362038671}, {"KVCamera_ShutterSpeedX_340", -337794025},
    {"KVCamera_ShutterSpeedX_320", -322539788}, {"KVCamera_ShutterSpeedX_300", -287350284},
    {"KVCamera_ShutterSpeedX_280", -274374006}, {"KVCamera_ShutterSpeedX_250", -256000000},
    {"KVCamera_ShutterSpeedX_240", -238856445}, {"KVCamera_ShutterSpeedX_220", -228070071},
    {"KVCamera_ShutterSpeedX_210", -203187334}, {"KVCamera_ShutterSpeedX_200", -194011720},
    {"KVCamera_ShutterSpeedX_180", -181019335}, {"KVCamera_ShutterSpeedX_170", -161269894},
    {"KVCamera_ShutterSpeedX_160", -143675142}, {"KVCamera_ShutterSpeedX_150", -137187003},
    {"KVCamera_ShutterSpeedX_140", -128000000}, {"KVCamera_ShutterSpeedX_125", -119428222},
    {"KVCamera_ShutterSpeedX_120", -114035035}, {"KVCamera_ShutterSpeedX_110", -101593667},
    {"KVCamera_ShutterSpeedX_100", -97005860}, {"KVCamera_ShutterSpeedX_90", -90509667},
    {"KVCamera_ShutterSpeedX_85", -84448506}, {"KVCamera_ShutterSpeedX_80", -80634947},
    {"KVCamera_ShutterSpeedX_75", -71837571}, {"KVCamera_ShutterSpeedX_70", -68593501},
    {"KVCamera_ShutterSpeedX_60", -64000000}, {"KVCamera_ShutterSpeedX_58", -59714111},
    {"KVCamera_ShutterSpeedX_56", -57017517}, {"KVCamera_ShutterSpeedX_52", -50796833},
    {"KVCamera_ShutterSpeedX_50", -48502930}, {"KVCamera_ShutterSpeedX_45", -45254833},
    {"KVCamera_ShutterSpeedX_42", -42224253}, {"KVCamera_ShutterSpeedX_40", -40317473},
    {"KVCamera_ShutterSpeedX_38", -35918785}, {"KVCamera_ShutterSpeedX_34", -34296750},
    {"KVCamera_ShutterSpeedX_30", -32000000}, {"KVCamera_ShutterSpeedX_28", -29857055},
    {"KVCamera_ShutterSpeedX_27", -28508758}, {"KVCamera_ShutterSpeedX_26", -25398416},
    {"KVCamera_ShutterSpeedX_25", -24251465}, {"KVCamera_ShutterSpeedX_20", -22627416},
    {"KVCamera_ShutterSpeedX_18", -17959392}, {"KVCamera_ShutterSpeedX_17", -17148375},
    {"KVCamera_ShutterSpeedX_15", -16000000}, {"KVCamera_ShutterSpeedX_14", -14254379},
    {"KVCamera_ShutterSpeedX_13", -12699208}, {"KVCamera_ShutterSpeedX_12", -12125732},
    {"KVCamera_ShutterSpeedX_10", -11313708}, {"KVCamera_ShutterSpeedX_9", -8979696},
    {"KVCamera_ShutterSpeedX_8P5", -8574187}, {"KVCamera_ShutterSpeedX_8", -8000000},
    {"KVCamera_ShutterSpeedX_7P5", -7464263}, {"KVCamera_ShutterSpeedX_7", -7127189},
    {"KVCamera_ShutterSpeedX_6P5", -6349604}, {"KVCamera_ShutterSpeedX_6", -6062866},
    {"KVCamera_ShutterSpeedX_5P3", -5278031}, {"KVCamera_ShutterSpeedX_5", -5039684},
    {"KVCamera_ShutterSpeedX_4P5", -4489848}, {"KVCamera_ShutterSpeedX_4P3", -4287093},
    {"KVCamera_ShutterSpeedX_4", -4000000}, {"KVCamera_ShutterSpeedX_3P7", -3732131},
    {"KVCamera_ShutterSpeedX_3P5", -3563594}, {"KVCamera_ShutterSpeedX_3P2", -3174802},
    {"KVCamera_ShutterSpeedX_3P1", -3031433}, {"KVCamera_ShutterSpeedX_3", -2828427},
    {"KVCamera_ShutterSpeedX_2P6", -2639015}, {"KVCamera_ShutterSpeedX_2P5", -2519842},
    {"KVCamera_ShutterSpeedX_2P3", -2244924}, {"KVCamera_ShutterSpeedX_2P1", -2143546},
    {"KVCamera_ShutterSpeedX_2", -2000000}, {"KVCamera_ShutterSpeedX_1P9", -1866065},
    {"KVCamera_ShutterSpeedX_1P8", -1781797}, {"KVCamera_ShutterSpeedX_1P7", -1587401},
    {"KVCamera_ShutterSpeedX_1P6", -1515716}, {"KVCamera_ShutterSpeedX_1P5", -1414213},
    {"KVCamera_ShutterSpeedX_1P4", -1319507}, {"KVCamera_ShutterSpeedX_1P3", -1259921},
    {"KVCamera_ShutterSpeedX_1P2", -1122462}, {"KVCamera_ShutterSpeedX_1P1", -1071773},
    {"KVCamera_ShutterSpeedX_1", -1000000}, {"KVCamera_ShutterSpeedX_1_1P1", -933032},
    {"KVCamera_ShutterSpeedX_1_1P2", -890898}, {"KVCamera_ShutterSpeedX_1_1P3", -793700},
    {"KVCamera_ShutterSpeedX_1_1P4", -757858}, {"KVCamera_ShutterSpeedX_1_1P5", -707106},
    {"KVCamera_ShutterSpeedX_1_1P6", -659753}, {"KVCamera_ShutterSpeedX_1_1P7", -629960},
    {"KVCamera_ShutterSpeedX_1_1P8", -561231}, {"KVCamera_ShutterSpeedX_1_1P9", -535886},
    {"KVCamera_ShutterSpeedX_1_2", -500000}, {"KVCamera_ShutterSpeedX_1_2P1", -466516},
    {"KVCamera_ShutterSpeedX_1_2P3", -445449}, {"KVCamera_ShutterSpeedX_1_2P5", -396850},
    {"KVCamera_ShutterSpeedX_1_2P6", -378929}, {"KVCamera_ShutterSpeedX_1_2P8", -353553},
    {"KVCamera_ShutterSpeedX_1_3", -329876}, {"KVCamera_ShutterSpeedX_1_3P1", -314980},
    {"KVCamera_ShutterSpeedX_1_3P2", -280615}, {"KVCamera_ShutterSpeedX_1_3P5", -267943},
    {"KVCamera_ShutterSpeedX_1_4", -250000}, {"KVCamera_ShutterSpeedX_1_4P3", -233258},
    {"KVCamera_ShutterSpeedX_1_4P5", -222724}, {"KVCamera_ShutterSpeedX_1_5", -198425},
    {"KVCamera_ShutterSpeedX_1_5P3", -189464}, {"KVCamera_ShutterSpeedX_1_6", -176776},
    {"KVCamera_ShutterSpeedX_1_6P5", -157490}, {"KVCamera_ShutterSpeedX_1_7", -140307},
    {"KVCamera_ShutterSpeedX_1_7P5", -133971}, {"KVCamera_ShutterSpeedX_1_8", -125000},
    {"KVCamera_ShutterSpeedX_1_8P5", -116629}, {"KVCamera_ShutterSpeedX_1_9", -111362},
    {"KVCamera_ShutterSpeedX_1_10", -99212}, {"KVCamera_ShutterSpeedX_1_12", -82469},
    {"KVCamera_ShutterSpeedX_1_13", -78745}, {"KVCamera_ShutterSpeedX_1_14", -70153},
    {"KVCamera_ShutterSpeedX_1_15", -66985}, {"KVCamera_ShutterSpeedX_1_17", -58314},
    {"KVCamera_ShutterSpeedX_1_18", -55681}, {"KVCamera_ShutterSpeedX_1_20", -49606},
    {"KVCamera_ShutterSpeedX_1_25", -41234}, {"KVCamera_ShutterSpeedX_1_26", -39372},
    {"KVCamera_ShutterSpeedX_1_27", -35076}, {"KVCamera_ShutterSpeedX_1_28", -33492},
    {"KVCamera_ShutterSpeedX_1_30", -31250}, {"KVCamera_ShutterSpeedX_1_34", -29157},
    {"KVCamera_ShutterSpeedX_1_38", -27840}, {"KVCamera_ShutterSpeedX_1_40", -24803},
    {"KVCamera_ShutterSpeedX_1_42", -23683}, {"KVCamera_ShutterSpeedX_1_45", -22097},
    {"KVCamera_ShutterSpeedX_1_50", -20617}, {"KVCamera_ShutterSpeedX_1_52", -19686},
    {"KVCamera_ShutterSpeedX_1_56", -17538}, {"KVCamera_ShutterSpeedX_1_58", -16746},
    {"KVCamera_ShutterSpeedX_1_60", -15625}, {"KVCamera_ShutterSpeedX_1_70", -14578},
    {"KVCamera_ShutterSpeedX_1_75", -13920}, {"KVCamera_ShutterSpeedX_1_80", -12401},
    {"KVCamera_ShutterSpeedX_1_85", -11841}, {"KVCamera_ShutterSpeedX_1_90", -11048},
    {"KVCamera_ShutterSpeedX_1_100", -10308}, {"KVCamera_ShutterSpeedX_1_105", -9843},
    {"KVCamera_ShutterSpeedX_1_110", -8769}, {"KVCamera_ShutterSpeedX_1_120", -8373},
    {"KVCamera_ShutterSpeedX_1_125", -7812}, {"KVCamera_ShutterSpeedX_1_140", -7289},
    {"KVCamera_ShutterSpeedX_1_150", -6960}, {"KVCamera_ShutterSpeedX_1_160", -6200},
    {"KVCamera_ShutterSpeedX_1_170", -5920}, {"KVCamera_ShutterSpeedX_1_180", -5524},
    {"KVCamera_ShutterSpeedX_1_200", -5154}, {"KVCamera_ShutterSpeedX_1_210", -4921},
    {"KVCamera_ShutterSpeedX_1_220", -4384}, {"KVCamera_ShutterSpeedX_1_240", -4186},
    {"KVCamera_ShutterSpeedX_1_250", -3906}, {"KVCamera_ShutterSpeedX_1_280", -3644},
    {"KVCamera_ShutterSpeedX_1_300", -3480}, {"KVCamera_ShutterSpeedX_1_320", -3100},
    {"KVCamera_ShutterSpeedX_1_340", -2960}, {"KVCamera_ShutterSpeedX_1_350", -2762},
    {"KVCamera_ShutterSpeedX_1_400", -2577}, {"KVCamera_ShutterSpeedX_1_420", -2460},
    {"KVCamera_ShutterSpeedX_1_450", -2192}, {"KVCamera_ShutterSpeedX_1_480", -2093},
    {"KVCamera_ShutterSpeedX_1_500", -1953}, {"KVCamera_ShutterSpeedX_1_550", -1822},
    {"KVCamera_ShutterSpeedX_1_600", -1740}, {"KVCamera_ShutterSpeedX_1_640", -1550},
    {"KVCamera_ShutterSpeedX_1_680", -1480}, {"KVCamera_ShutterSpeedX_1_750", -1381},
    {"KVCamera_ShutterSpeedX_1_800", -1288}, {"KVCamera_ShutterSpeedX_1_850", -1230},
    {"KVCamera_ShutterSpeedX_1_900", -1096}, {"KVCamera_ShutterSpeedX_1_950", -1046},
    {"KVCamera_ShutterSpeedX_1_1000", -976}, {"KVCamera_ShutterSpeedX_1_1100", -911},
    {"KVCamera_ShutterSpeedX_1_1250", -870}, {"KVCamera_ShutterSpeedX_1_1300", -775},
    {"KVCamera_ShutterSpeedX_1_1400", -740}, {"KVCamera_ShutterSpeedX_1_1500", -690},
    {"KVCamera_ShutterSpeedX_1_1600", -644}, {"KVCamera_ShutterSpeedX_1_1700", -615},
    {"KVCamera_ShutterSpeedX_1_1800", -548}, {"KVCamera_ShutterSpeedX_1_1900", -523},
    {"KVCamera_ShutterSpeedX_1_2000", -488}, {"KVCamera_ShutterSpeedX_1_2200", -455},
    {"KVCamera_ShutterSpeedX_1_2400", -435}, {"KVCamera_ShutterSpeedX_1_2500", -387},
    {"KVCamera_ShutterSpeedX_1_2700", -370}, {"KVCamera_ShutterSpeedX_1_2900", -345},
    {"KVCamera_ShutterSpeedX_1_3000", -322}, {"KVCamera_ShutterSpeedX_1_3200", -307},
    {"KVCamera_ShutterSpeedX_1_3500", -274}, {"KVCamera_ShutterSpeedX_1_3800", -261},
    {"KVCamera_ShutterSpeedX_1_4000", -244}, {"KVCamera_ShutterSpeedX_1_4400", -227},
    {"KVCamera_ShutterSpeedX_1_4700", -217}, {"KVCamera_ShutterSpeedX_1_5000", -193},
    {"KVCamera_ShutterSpeedX_1_5400", -185}, {"KVCamera_ShutterSpeedX_1_5800", -172},
    {"KVCamera_ShutterSpeedX_1_6000", -161}, {"KVCamera_ShutterSpeedX_1_6400", -153},
    {"KVCamera_ShutterSpeedX_1_7000", -137}, {"KVCamera_ShutterSpeedX_1_7500", -130},
    {"KVCamera_ShutterSpeedX_1_8000", -122}, {"KVCamera_ShutterSpeedX_1_8500", -113},
    {"KVCamera_ShutterSpeedX_1_9000", -108}, {"KVCamera_ShutterSpeedX_1_10000", -96},
    {"KVCamera_ShutterSpeedX_1_10500", -92}, {"KVCamera_ShutterSpeedX_1_11000", -86},
    {"KVCamera_ShutterSpeedX_1_12000", -80}, {"KVCamera_ShutterSpeedX_1_13000", -76},
    {"KVCamera_ShutterSpeedX_1_14000", -68}, {"KVCamera_ShutterSpeedX_1_15000", -65},
    {"KVCamera_ShutterSpeedX_1_16000", -61}, {"KVCamera_ShutterSpeedX_1_17000", -56},
    {"KVCamera_ShutterSpeedX_1_18000", -54}, {"KVCamera_ShutterSpeedX_1_20000", -48},
    {"KVCamera_ShutterSpeedX_1_22000", -46}, {"KVCamera_ShutterSpeedX_1_23000", -43},
    {"KVCamera_ShutterSpeedX_1_25000", -40}, {"KVCamera_ShutterSpeedX_1_26000", -38},
    {"KVCamera_ShutterSpeedX_1_28000", -34}, {"KVCamera_ShutterSpeedX_1_30000", -32},
    {"KVCamera_ShutterSpeedX_1_32000", -30}, {"KVCamera_ShutterSpeedX_1_35000", -28},
    {"KVCamera_ShutterSpeedX_1_38000", -27}, {"KVCamera_ShutterSpeedX_1_40000", -24},
    {"KVCamera_ShutterSpeedX_1_43000", -23}, {"KVCamera_ShutterSpeedX_1_46000", -21},
    {"KVCamera_ShutterSpeedX_1_50000", -20}, {"KVCamera_ShutterSpeedX_1_53000", -19},
    {"KVCamera_ShutterSpeedX_1_57000", -17}, {"KVCamera_ShutterSpeedX_1_60000", -16},
    {"KVCamera_ShutterSpeedX_1_64000", -15},
    {nullptr, 0},
};
// Only the end row is present, so a reader stops at once and finds no named value. The row has to
// stay even so: it gives the reader its stopping point, and C++ does not allow an array with no
// elements.
const ValueNameItem BulbShootValueNames[] = {
    {nullptr, 0},
};
// Fixed sensitivities are stored as the ISO number itself, from 102400 down to 50. The automatic
// choices are negative, so the sign must survive every conversion: 6400 is fixed and -6400 is
// AUTO_6400. AUTO_1 to AUTO_4 are plain codes -1 to -4, not ISO numbers. The top rows need more
// than 16 bits; 102400 cut to 16 bits would become 36864, which has no row.
const ValueNameItem SensitivityValueNames[] = {
    {"KVCamera_ISO_Sensitivity_102400", 102400}, {"KVCamera_ISO_Sensitivity_80000", 80000},
    {"KVCamera_ISO_Sensitivity_64000", 64000}, {"KVCamera_ISO_Sensitivity_51200", 51200},
    {"KVCamera_ISO_Sensitivity_40000", 40000}, {"KVCamera_ISO_Sensitivity_32000", 32000},
    {"KVCamera_ISO_Sensitivity_25600", 25600}, {"KVCamera_ISO_Sensitivity_20000", 20000},
    {"KVCamera_ISO_Sensitivity_16000", 16000}, {"KVCamera_ISO_Sensitivity_12800", 12800},
    {"KVCamera_ISO_Sensitivity_10000", 10000}, {"KVCamera_ISO_Sensitivity_8000", 8000},
    {"KVCamera_ISO_Sensitivity_6400", 6400}, {"KVCamera_ISO_Sensitivity_5000", 5000},
    {"KVCamera_ISO_Sensitivity_4000", 4000}, {"KVCamera_ISO_Sensitivity_3200", 3200},
    {"KVCamera_ISO_Sensitivity_2500", 2500}, {"KVCamera_ISO_Sensitivity_2000", 2000},
    {"KVCamera_ISO_Sensitivity_1600", 1600}, {"KVCamera_ISO_Sensitivity_1250", 1250},
    {"KVCamera_ISO_Sensitivity_1000", 1000}, {"KVCamera_ISO_Sensitivity_800", 800},
    {"KVCamera_ISO_Sensitivity_640", 640}, {"KVCamera_ISO_Sensitivity_500", 500},
    {"KVCamera_ISO_Sensitivity_400", 400}, {"KVCamera_ISO_Sensitivity_320", 320},
    {"KVCamera_ISO_Sensitivity_250", 250}, {"KVCamera_ISO_Sensitivity_200", 200},
    {"KVCamera_ISO_Sensitivity_160", 160}, {"KVCamera_ISO_Sensitivity_125", 125},
    {"KVCamera_ISO_Sensitivity_100", 100}, {"KVCamera_ISO_Sensitivity_80", 80},
    {"KVCamera_ISO_Sensitivity_60", 60}, {"KVCamera_ISO_Sensitivity_50", 50},
    {"KVCamera_ISO_Sensitivity_AUTO_6400", -6400}, {"KVCamera_ISO_Sensitivity_AUTO_3200", -3200},
    {"KVCamera_ISO_Sensitivity_AUTO_1600", -1600}, {"KVCamera_ISO_Sensitivity_AUTO_800", -800},
    {"KVCamera_ISO_Sensitivity_AUTO_400", -400}, {"KVCamera_ISO_Sensitivity_AUTO_1", -1},
    {"KVCamera_ISO_Sensitivity_AUTO_2", -2}, {"KVCamera_ISO_Sensitivity_AUTO_3", -3},
    {"KVCamera_ISO_Sensitivity_AUTO_4", -4},
    {nullptr, 0},
};
// Codes from 32769 upward have bit 15 set and must be read as unsigned or wider than 16 bits; as a
// signed 16-bit number 32800 would turn into -32736 and match nothing. The order is by kind, not
// by code, which is why plain AUTO with 2 stands between 32800 and 32801. COLORTEMP only selects
// the mode; the temperatures have their own table, WBColorTempValueNames.
const ValueNameItem WBModeValueNames[] = {
    {"KVCamera_WBMode_AUTO_STRONG", 32800}, {"KVCamera_WBMode_AUTO", 2}, {"KVCamera_WBMode_AUTO_WEAK", 32801},
    {"KVCamera_WBMode_CUSTOM1", 32776}, {"KVCamera_WBMode_CUSTOM2", 32777}, {"KVCamera_WBMode_CUSTOM3", 32778},
    {"KVCamera_WBMode_CUSTOM4", 32779}, {"KVCamera_WBMode_CUSTOM5", 32780},
    {"KVCamera_WBMode_COLORTEMP", 32775}, {"KVCamera_WBMode_DAYLIGHT", 4}, {"KVCamera_WBMode_SHADE", 32774},
    {"KVCamera_WBMode_FLUORESCENT1", 32769}, {"KVCamera_WBMode_FLUORESCENT2", 32770},
    {"KVCamera_WBMode_FLUORESCENT3", 32771}, {"KVCamera_WBMode_INCANDESCENT", 6},
    {"KVCamera_WBMode_UNDER_WATER", 8},
    {nullptr, 0},
};
// The value is the temperature in kelvin, the same figure as in the key. Steps widen as the
// temperature rises, from 50 between 2500 and 2550 to 900 between 9100 and 10000, because they are
// roughly even in reciprocal kelvin: a million divided by 2500, 5000 and 10000 gives 400, 200 and
// 100. A temperature between two rows, such as 5200, has no name.
const ValueNameItem WBColorTempValueNames[] = {
    {"KVCamera_WBColorTemp_2500", 2500}, {"KVCamera_WBColorTemp_2550", 2550},
    {"KVCamera_WBColorTemp_2650", 2650}, {"KVCamera_WBColorTemp_2700", 2700},
    {"KVCamera_WBColorTemp_2800", 2800}, {"KVCamera_WBColorTemp_2850", 2850},
    {"KVCamera_WBColorTemp_2950", 2950}, {"KVCamera_WBColorTemp_3000", 3000},
    {"KVCamera_WBColorTemp_3100", 3100}, {"KVCamera_WBColorTemp_3200", 3200},
    {"KVCamera_WBColorTemp_3300", 3300}, {"KVCamera_WBColorTemp_3400", 3400},
    {"KVCamera_WBColorTemp_3600", 3600}, {"KVCamera_WBColorTemp_3700", 3700},
    {"KVCamera_WBColorTemp_3800", 3800}, {"KVCamera_WBColorTemp_4000", 4000},
    {"KVCamera_WBColorTemp_4200", 4200}, {"KVCamera_WBColorTemp_4300", 4300},
    {"KVCamera_WBColorTemp_4500", 4500}, {"KVCamera_WBColorTemp_4800", 4800},
    {"KVCamera_WBColorTemp_5000", 5000}, {"KVCamera_WBColorTemp_5300", 5300},
    {"KVCamera_WBColorTemp_5600", 5600}, {"KVCamera_WBColorTemp_5900", 5900},
    {"KVCamera_WBColorTemp_6300", 6300}, {"KVCamera_WBColorTemp_6700", 6700},
    {"KVCamera_WBColorTemp_7100", 7100}, {"KVCamera_WBColorTemp_7700", 7700},
    {"KVCamera_WBColorTemp_8300", 8300}, {"KVCamera_WBColorTemp_9100", 9100},
    {"KVCamera_WBColorTemp_10000", 10000},
    {nullptr, 0},
};
// One full stop is 30 units, which keeps thirds, sixths and tenths whole: 10, 5 and 3. The key
// -4_2_3 therefore means minus four and two thirds, or -(120 + 20) = -140. Read the underscores
// with care: -1_3 is minus one third, -10, while -1_1_3 is minus one and a third, -40. The 1_10
// and 1_6 rows stand after +5, so the table is not sorted by value to its end.
const ValueNameItem ExposureBiasValueNames[] = {
    {"KVCamera_ExposureBias_-5", -150}, {"KVCamera_ExposureBias_-4_2_3", -140},
    {"KVCamera_ExposureBias_-4_1_3", -130}, {"KVCamera_ExposureBias_-4", -120},
    {"KVCamera_ExposureBias_-3_2_3", -110}, {"KVCamera_ExposureBias_-3_1_3", -100},
    {"KVCamera_ExposureBias_-3", -90}, {"KVCamera_ExposureBias_-2_2_3", -80},
    {"KVCamera_ExposureBias_-2_1_3", -70}, {"KVCamera_ExposureBias_-2", -60},
    {"KVCamera_ExposureBias_-1_2_3", -50}, {"KVCamera_ExposureBias_-1_1_3", -40},
    {"KVCamera_ExposureBias_-1", -30}, {"KVCamera_ExposureBias_-2_3", -20}, {"KVCamera_ExposureBias_-1_3", -10},
    {"KVCamera_ExposureBias_0", 0}, {"KVCamera_ExposureBias_1_3", 10}, {"KVCamera_ExposureBias_2_3", 20},
    {"KVCamera_ExposureBias_1", 30}, {"KVCamera_ExposureBias_1_1_3", 40}, {"KVCamera_ExposureBias_1_2_3", 50},
    {"KVCamera_ExposureBias_2", 60}, {"KVCamera_ExposureBias_2_1_3", 70}, {"KVCamera_ExposureBias_2_2_3", 80},
    {"KVCamera_ExposureBias_3", 90}, {"KVCamera_ExposureBias_3_1_3", 100}, {"KVCamera_ExposureBias_3_2_3", 110},
    {"KVCamera_ExposureBias_4", 120}, {"KVCamera_ExposureBias_4_1_3", 130},
    {"KVCamera_ExposureBias_4_2_3", 140}, {"KVCamera_ExposureBias_5", 150}, {"KVCamera_ExposureBias_1_10", 3},
    {"KVCamera_ExposureBias_1_6", 5},
    {nullptr, 0},
};
// The codes are labels, not a charge scale, so they must not be compared for more or less: PREEND5
// is 7 although FULL is 4. Only the percentage rows follow a rule, 7 plus the percentage divided
// by 20, so 60 gives 7 + 3 = 10. Code 6 has no row. DC is 255, which a signed byte would read as
// -1.
const ValueNameItem BatteryValueNames[] = {
    {"KVCamera_Battery_EMPTY", 0}, {"KVCamera_Battery_END", 1}, {"KVCamera_Battery_PREEND", 2},
    {"KVCamera_Battery_HALF", 3}, {"KVCamera_Battery_FULL", 4}, {"KVCamera_Battery_HIGH", 5},
    {"KVCamera_Battery_PREEND5", 7}, {"KVCamera_Battery_20", 8}, {"KVCamera_Battery_40", 9},
    {"KVCamera_Battery_60", 10}, {"KVCamera_Battery_80", 11}, {"KVCamera_Battery_100", 12},
    {"KVCamera_Battery_DC_CHARGE", 13}, {"KVCamera_Battery_DC", 255},
    {nullptr, 0},
};
// This variant has no WEIGHTED row, so code 2 has no name here and the values jump from 1 to 3.
// Use MeteringModeValueNamesB where 2 can occur.
const ValueNameItem MeteringModeValueNamesA[] = {
    {"KVCamera_MeteringMode_AVERAGE", 1}, {"KVCamera_MeteringMode_MULTI", 3}, {"KVCamera_MeteringMode_SPOT", 4},
    {nullptr, 0},
};
// The first three rows equal those of MeteringModeValueNamesA, and a change to one of them belongs
// in both. WEIGHTED is added at the end although its code is 2, so a row's position says nothing
// about its value.
const ValueNameItem MeteringModeValueNamesB[] = {
    {"KVCamera_MeteringMode_AVERAGE", 1}, {"KVCamera_MeteringMode_MULTI", 3}, {"KVCamera_MeteringMode_SPOT", 4},
    {"KVCamera_MeteringMode_WEIGHTED", 2},
    {nullptr, 0},
};
// The two autofocus codes have bit 15 set while MANUAL is a plain 1, so the values need an
// unsigned 16-bit or wider type. The table runs from the high codes to the low one.
const ValueNameItem FocusModeValueNamesA[] = {
    {"KVCamera_FocusMode_AF-S", 32769}, {"KVCamera_FocusMode_AF-C", 32770}, {"KVCamera_FocusMode_MANUAL", 1},
    {nullptr, 0},
};
// The same codes as in FocusModeValueNamesA without AF-C, so 32770 finds no name here. A row
// position from one variant does not fit the other: MANUAL is third there and second here.
const ValueNameItem FocusModeValueNamesB[] = {
    {"KVCamera_FocusMode_AF-S", 32769}, {"KVCamera_FocusMode_MANUAL", 1},
    {nullptr, 0},
};
// Codes run from 1 to 21 without a gap, but size cannot be computed from them. For 3:2, 16:9 and
// 1:1 the blocks rise as S, M, L, giving 1, 4 and 7 for 3:2. For the other four shapes the blocks
// rise as S, L, M, giving 10, 14 and 18 for 4:3. Display order goes by size first and then by
// shape, so each code has to be looked up.
const ValueNameItem ImageSizeValueNames[] = {
    {"KVCamera_ImageSize_L_4_3", 14}, {"KVCamera_ImageSize_L_3_2", 7}, {"KVCamera_ImageSize_L_16_9", 8},
    {"KVCamera_ImageSize_L_1_1", 9}, {"KVCamera_ImageSize_L_65_24", 15}, {"KVCamera_ImageSize_L_5_4", 16},
    {"KVCamera_ImageSize_L_7_6", 17}, {"KVCamera_ImageSize_M_4_3", 18}, {"KVCamera_ImageSize_M_3_2", 4},
    {"KVCamera_ImageSize_M_16_9", 5}, {"KVCamera_ImageSize_M_1_1", 6}, {"KVCamera_ImageSize_M_65_24", 19},
    {"KVCamera_ImageSize_M_5_4", 20}, {"KVCamera_ImageSize_M_7_6", 21}, {"KVCamera_ImageSize_S_4_3", 10},
    {"KVCamera_ImageSize_S_3_2", 1}, {"KVCamera_ImageSize_S_16_9", 2}, {"KVCamera_ImageSize_S_1_1", 3},
    {"KVCamera_ImageSize_S_65_24", 11}, {"KVCamera_ImageSize_S_5_4", 12}, {"KVCamera_ImageSize_S_7_6", 13},
    {nullptr, 0},
};
// The numbered rows carry the figure in their key, while AUTO is 65535, all sixteen bits set. Held
// as a signed 16-bit number it would become -1 and match no row. AUTO leads the list although its
// code is the largest.
const ValueNameItem DynamicRangeValueNames[] = {
    {"KVCamera_DynamicRange_AUTO", 65535}, {"KVCamera_DynamicRange_100", 100},
    {"KVCamera_DynamicRange_200", 200}, {"KVCamera_DynamicRange_400", 400}, {"KVCamera_DynamicRange_800", 800},
    {nullptr, 0},
};
// OFF is 1, not 0, so the code cannot be tested as true or false: all three rows are non-zero.
// Compare with the row's value instead.
const ValueNameItem RAWCompressionValueNames[] = {
    {"KVCamera_RAWCompression_OFF", 1}, {"KVCamera_RAWCompression_LOSSLESS", 2},
    {"KVCamera_RAWCompression_LOSSY", 3},
    {nullptr, 0},
};
// The fullest of the three AF mode variants. MULTI has the small code 2, while the other modes run
// from 32769 to 32771. SINGLE shares 32769 with AF-S in the focus mode tables, so the setting must
// be known before a code is named.
const ValueNameItem AFModeValueNamesA[] = {
    {"KVCamera_AFMode_SINGLE", 32769}, {"KVCamera_AFMode_ZONE", 32770}, {"KVCamera_AFMode_WIDETRACKING", 32771},
    {"KVCamera_AFMode_MULTI", 2},
    {nullptr, 0},
};
// Keeps only the first and last rows of AFModeValueNamesA. A zone or wide tracking code, 32770 or
// 32771, therefore has no name when this variant is in use.
const ValueNameItem AFModeValueNamesB[] = {
    {"KVCamera_AFMode_SINGLE", 32769}, {"KVCamera_AFMode_MULTI", 2},
    {nullptr, 0},
};
// AFModeValueNamesA without MULTI, so code 2 has no name here. SINGLE is the one row this variant
// shares with AFModeValueNamesB; code that switches between the two cannot assume that a current
// choice exists in both.
const ValueNameItem AFModeValueNamesC[] = {
    {"KVCamera_AFMode_SINGLE", 32769}, {"KVCamera_AFMode_ZONE", 32770}, {"KVCamera_AFMode_WIDETRACKING", 32771},
    {nullptr, 0},
};
// There is no bit or fixed offset that marks the RAW combinations. FINE goes from 2 to 4 and
// NORMAL from 3 to 5 when RAW is added, but SUPERFINE goes from 6 to 7. Testing the lowest bit
// fails too, since NORMAL is 3 and has it set. Combinations must be found by row.
const ValueNameItem ImageQualityValueNames[] = {
    {"KVCamera_ImageQuality_SUPERFINE", 6}, {"KVCamera_ImageQuality_FINE", 2},
    {"KVCamera_ImageQuality_NORMAL", 3}, {"KVCamera_ImageQuality_RAW", 1},
    {"KVCamera_ImageQuality_RAW_SUPERFINE", 7}, {"KVCamera_ImageQuality_RAW_FINE", 4},
    {"KVCamera_ImageQuality_RAW_NORMAL", 5},
    {nullptr, 0},
};
// The value equals the number in the key, but the rows are deliberately not in numeric order: 11
// follows 3, and 12 to 15 stand between 5 and 6. Sorting the table by value would rearrange what
// is displayed, and a binary search by value would miss rows.
const ValueNameItem TessivaValueNames[] = {
    {"KVCamera_Tessiva_1", 1}, {"KVCamera_Tessiva_2", 2}, {"KVCamera_Tessiva_3", 3},
    {"KVCamera_Tessiva_11", 11}, {"KVCamera_Tessiva_4", 4}, {"KVCamera_Tessiva_5", 5},
    {"KVCamera_Tessiva_12", 12}, {"KVCamera_Tessiva_13", 13}, {"KVCamera_Tessiva_14", 14},
    {"KVCamera_Tessiva_15", 15}, {"KVCamera_Tessiva_6", 6}, {"KVCamera_Tessiva_7", 7},
    {"KVCamera_Tessiva_8", 8}, {"KVCamera_Tessiva_9", 9}, {"KVCamera_Tessiva_10", 10},
    {"KVCamera_Tessiva_16", 16}, {"KVCamera_Tessiva_17", 17}, {"KVCamera_Tessiva_18", 18},
    {"KVCamera_Tessiva_19", 19},
    {nullptr, 0},
};
// Each level counts 10, with P for plus and M for minus, so P3 is 30 and M3 is -30. Negative codes
// are ordinary settings here, not errors, and a value such as 25 has no row.
const ValueNameItem ClarityValueNames[] = {
    {"KVCamera_Clarity_P5", 50}, {"KVCamera_Clarity_P4", 40}, {"KVCamera_Clarity_P3", 30},
    {"KVCamera_Clarity_P2", 20}, {"KVCamera_Clarity_P1", 10}, {"KVCamera_Clarity_0", 0},
    {"KVCamera_Clarity_M1", -10}, {"KVCamera_Clarity_M2", -20}, {"KVCamera_Clarity_M3", -30},
    {"KVCamera_Clarity_M4", -40}, {"KVCamera_Clarity_M5", -50},
    {nullptr, 0},
};
// The code is the level plus one: level 0 is 1 and P2 is 3. This differs from the clarity table,
// where level 0 is stored as 0, so one conversion cannot serve both.
const ValueNameItem VirethValueNames[] = {
    {"KVCamera_Vireth_P2", 3}, {"KVCamera_Vireth_P1", 2}, {"KVCamera_Vireth_0", 1},
    {nullptr, 0},
};
// Uses the clarity scale of 10 per level over a wider range, from P9 at 90 to M9 at -90. Levels
// are whole, so 45 has no name.
const ValueNameItem BlackImageToneValueNames[] = {
    {"KVCamera_BlackImageTone_P9", 90}, {"KVCamera_BlackImageTone_P8", 80}, {"KVCamera_BlackImageTone_P7", 70},
    {"KVCamera_BlackImageTone_P6", 60}, {"KVCamera_BlackImageTone_P5", 50}, {"KVCamera_BlackImageTone_P4", 40},
    {"KVCamera_BlackImageTone_P3", 30}, {"KVCamera_BlackImageTone_P2", 20}, {"KVCamera_BlackImageTone_P1", 10},
    {"KVCamera_BlackImageTone_0", 0}, {"KVCamera_BlackImageTone_M1", -10}, {"KVCamera_BlackImageTone_M2", -20},
    {"KVCamera_BlackImageTone_M3", -30}, {"KVCamera_BlackImageTone_M4", -40},
    {"KVCamera_BlackImageTone_M5", -50}, {"KVCamera_BlackImageTone_M6", -60},
    {"KVCamera_BlackImageTone_M7", -70}, {"KVCamera_BlackImageTone_M8", -80},
    {"KVCamera_BlackImageTone_M9", -90},
    {nullptr, 0},
};
// Here the code is the level itself, with P2 as 2, unlike the effect tables below where P2 is 3.
// AUTO is 32768, one more than a signed 16-bit number can hold, where it would turn into -32768.
// It is also a different code from the 65535 that means AUTO in DynamicRangeValueNames.
const ValueNameItem WideDynamicRangeValueNames[] = {
    {"KVCamera_WideDynamicRange_AUTO", 32768}, {"KVCamera_WideDynamicRange_P2", 2},
    {"KVCamera_WideDynamicRange_P1", 1}, {"KVCamera_WideDynamicRange_0", 0},
    {nullptr, 0},
};
// OFF takes 1, so the levels are shifted up by one: P1 is 2 and P2 is 3. A value of 0 has no row
// and must not be used to mean off.
const ValueNameItem GrainEffectValueNames[] = {
    {"KVCamera_GrainEffect_P2", 3}, {"KVCamera_GrainEffect_P1", 2}, {"KVCamera_GrainEffect_OFF", 1},
    {nullptr, 0},
};
// The same three codes as the grain table, with words in place of levels: WEAK is 2 and STRONG is
// 3. The codes match but the keys do not, so the tables cannot replace each other.
const ValueNameItem ViretEffectValueNames[] = {
    {"KVCamera_ViretEffect_STRONG", 3}, {"KVCamera_ViretEffect_WEAK", 2}, {"KVCamera_ViretEffect_OFF", 1},
    {nullptr, 0},
};
// Follows the shifted scale of the grain table, where the code is the level plus one and OFF is 1.
// Rows go from strongest to off, which is the reverse of code order.
const ValueNameItem SmoothSkinEffectValueNames[] = {
    {"KVCamera_SmoothSkinEffect_P2", 3}, {"KVCamera_SmoothSkinEffect_P1", 2},
    {"KVCamera_SmoothSkinEffect_OFF", 1},
    {nullptr, 0},
};
// Values are tenths of a level, which lets half levels stay whole numbers: P3_5 is 35 and M0_5 is
// -5. The range is lopsided, from +4 down to only -2, so -25 and below have no name; do not assume
// that each plus level has a minus partner.
const ValueNameItem HighLightToneValueNames[] = {
    {"KVCamera_HighLightTone_P4", 40}, {"KVCamera_HighLightTone_P3_5", 35}, {"KVCamera_HighLightTone_P3", 30},
    {"KVCamera_HighLightTone_P2_5", 25}, {"KVCamera_HighLightTone_P2", 20}, {"KVCamera_HighLightTone_P1_5", 15},
    {"KVCamera_HighLightTone_P1", 10}, {"KVCamera_HighLightTone_P0_5", 5}, {"KVCamera_HighLightTone_0", 0},
    {"KVCamera_HighLightTone_M0_5", -5}, {"KVCamera_HighLightTone_M1", -10},
    {"KVCamera_HighLightTone_M1_5", -15}, {"KVCamera_HighLightTone_M2", -20},
    {nullptr, 0},
};
// Has the same thirteen values as the highlight table, in the same order, under its own keys. Row
// positions therefore agree between the two today, and adding a level to just one of them would
// end that.
const ValueNameItem ShadowToneValueNames[] = {
    {"KVCamera_ShadowTone_P4", 40}, {"KVCamera_ShadowTone_P3_5", 35}, {"KVCamera_ShadowTone_P3", 30},
    {"KVCamera_ShadowTone_P2_5", 25}, {"KVCamera_ShadowTone_P2", 20}, {"KVCamera_ShadowTone_P1_5", 15},
    {"KVCamera_ShadowTone_P1", 10}, {"KVCamera_ShadowTone_P0_5", 5}, {"KVCamera_ShadowTone_0", 0},
    {"KVCamera_ShadowTone_M0_5", -5}, {"KVCamera_ShadowTone_M1", -10}, {"KVCamera_ShadowTone_M1_5", -15},
    {"KVCamera_ShadowTone_M2", -20},
    {nullptr, 0},
};
// Tenths of a level again, but in whole levels only and evenly from +4 to -4. A half level that is
// valid for the tone tables, such as 15, has no row here.
const ValueNameItem ColorValueNames[] = {
    {"KVCamera_Color_P4", 40}, {"KVCamera_Color_P3", 30}, {"KVCamera_Color_P2", 20}, {"KVCamera_Color_P1", 10},
    {"KVCamera_Color_0", 0}, {"KVCamera_Color_M1", -10}, {"KVCamera_Color_M2", -20}, {"KVCamera_Color_M3", -30},
    {"KVCamera_Color_M4", -40},
    {nullptr, 0},
};
// Carries the same nine values as the colour table, 40 down to -40 in tens. As level 0 is stored
// as 0, reaching it in a search does not mean that the end has been reached.
const ValueNameItem SharpnessValueNames[] = {
    {"KVCamera_Sharpness_P4", 40}, {"KVCamera_Sharpness_P3", 30}, {"KVCamera_Sharpness_P2", 20},
    {"KVCamera_Sharpness_P1", 10}, {"KVCamera_Sharpness_0", 0}, {"KVCamera_Sharpness_M1", -10},
    {"KVCamera_Sharpness_M2", -20}, {"KVCamera_Sharpness_M3", -30}, {"KVCamera_Sharpness_M4", -40},
    {nullptr, 0},
};
// The codes are multiples of 4096 that do not follow the level. From P4 to M4 the multiples are 5,
// 6, 0, 1, 2, 3, 4, 7 and 8. So the code 0 means +2, while level 0 is 2 x 4096 = 8192. Sorting or
// calculating from the level gives wrong settings, and a zeroed variable reads as +2 rather than
// neutral. M4 at 32768 does not fit a signed 16-bit number.
const ValueNameItem NoiseReducationValueNames[] = {
    {"KVCamera_NoiseReducation_P4", 20480}, {"KVCamera_NoiseReducation_P3", 24576},
    {"KVCamera_NoiseReducation_P2", 0}, {"KVCamera_NoiseReducation_P1", 4096},
    {"KVCamera_NoiseReducation_0", 8192}, {"KVCamera_NoiseReducation_M1", 12288},
    {"KVCamera_NoiseReducation_M2", 16384}, {"KVCamera_NoiseReducation_M3", 28672},
    {"KVCamera_NoiseReducation_M4", 32768},
    {nullptr, 0},
};
// ON is 1 and OFF is 2, so both count as true in a plain condition. Compare with 1 or 2; 0 has no
// row. The lens stabiliser switch, face detection and pre-AF tables use the same pair.
const ValueNameItem LongExposureNRValueNames[] = {
    {"KVCamera_LongExposureNR_ON", 1}, {"KVCamera_LongExposureNR_OFF", 2},
    {nullptr, 0},
};
// Codes start at 1, so 0 names no colour space and should not be taken as sRGB by default.
const ValueNameItem ColorSpaceValueNames[] = {
    {"KVCamera_ColorSpace_sRGB", 1}, {"KVCamera_ColorSpace_AdobeRGB", 2},
    {nullptr, 0},
};
// Code 1 has no row in this variant; it belongs to 35mm in CropModeValueNamesB. The 125 in the
// second key is not the value, which is 2.
const ValueNameItem CropModeValueNamesA[] = {
    {"KVCamera_CropMode_Off", 0}, {"KVCamera_CropMode_SportsFinder_125", 2},
    {nullptr, 0},
};
// Uses the pair 1 for ON and 2 for OFF, not 1 and 0. Writing a C++ bool straight through would
// send 0 for off, which this table does not know.
const ValueNameItem LensISSwitchValueNames[] = {
    {"KVCamera_LensISSwitch_ON", 1}, {"KVCamera_LensISSwitch_OFF", 2},
    {nullptr, 0},
};
// OFF has the highest code, 3, although it is shown first. The effect tables above use 1 for OFF,
// and 1 here means CONTINUOUS, so an off constant must not be shared between settings.
const ValueNameItem ISModeValueNames[] = {
    {"KVCamera_ISMode_OFF", 3}, {"KVCamera_ISMode_CONTINUOUS", 1}, {"KVCamera_ISMode_SHOOT", 2},
    {nullptr, 0},
};
// Only Off, with 0, is common to this table and CropModeValueNamesA. Auto is 32769 and needs an
// unsigned 16-bit or wider type. Code 2 has no name here, so a value read under the other variant
// may find no row.
const ValueNameItem CropModeValueNamesB[] = {
    {"KVCamera_CropMode_Off", 0}, {"KVCamera_CropMode_35mm", 1}, {"KVCamera_CropMode_Auto", 32769},
    {nullptr, 0},
};
// The keys give grid dimensions, and a higher code does not mean more points: code 2 is 25 x 13 =
// 325 points, while code 3 is 13 x 9 = 117. The codes form two pairs, each with a 13-wide grid
// followed by a 25-wide one.
const ValueNameItem FocusPointValueNames[] = {
    {"KVCamera_FocusPoint_13X7", 1}, {"KVCamera_FocusPoint_25X13", 2}, {"KVCamera_FocusPoint_13X9", 3},
    {"KVCamera_FocusPoint_25X17", 4},
    {nullptr, 0},
};
// Two rows share the value 1. A search by value that stops at its first match returns OFF, and
// OFFOFF can be reached only by its key or position, so swapping these rows would change the name
// found for 1. Neither this table nor its rows can be turned into a map keyed by value without
// losing one of them.
const ValueNameItem FaceEyeDetectionValueNames[] = {
    {"KVCamera_FaceEyeDetection_AUTO", 2}, {"KVCamera_FaceEyeDetection_RIGHT_PRIORITY", 3},
    {"KVCamera_FaceEyeDetection_LEFT_PRIORITY", 4}, {"KVCamera_FaceEyeDetection_OFF", 1},
    {"KVCamera_FaceEyeDetection_OFFOFF", 1},
    {nullptr, 0},
};
// ON is 1 and OFF is 2. Note that 1 means the opposite in the face and eye table just above, where
// it is OFF, so the two settings must not exchange codes.
const ValueNameItem FaceDetectionValueNames[] = {
    {"KVCamera_FaceDetection_ON", 1}, {"KVCamera_FaceDetection_OFF", 2},
    {nullptr, 0},
};
// The numbered entries are offset by two because OFF and CUSTOM come first: number 1 is code 3 and
// number 2 is code 4. Passing the number itself would select OFF or CUSTOM.
const ValueNameItem FocusLimiterModeValueNames[] = {
    {"KVCamera_FocusLimiterMode_OFF", 1}, {"KVCamera_FocusLimiterMode_CUSTOM", 2},
    {"KVCamera_FocusLimiterMode_PRISET_1", 3}, {"KVCamera_FocusLimiterMode_PRISET_2", 4},
    {nullptr, 0},
};
// Has no row for 4. DateTimeDispFormatValueNames4 repeats these three rows and adds that code, so
// a changed key or value has to be changed in both tables.
const ValueNameItem DateTimeDispFormatValueNames[] = {
    {"KVCamera_DateTimeDispFormat_YMD", 1}, {"KVCamera_DateTimeDispFormat_DMY", 2},
    {"KVCamera_DateTimeDispFormat_MDY", 3},
    {nullptr, 0},
};
// OFF is the last code, 3, as in the stabiliser mode table. A zero has no row and does not mean
// off.
const ValueNameItem DispMModeValueNames[] = {
    {"KVCamera_DispMMode_EXPWB", 1}, {"KVCamera_DispMMode_WB", 2}, {"KVCamera_DispMMode_OFF", 3},
    {nullptr, 0},
};
// The figures in the keys are not the codes: GRID_9 is 1 and GRID_24 is 2. Look the row up rather
// than reading a number out of its key.
const ValueNameItem FrameGuideModeValueNames[] = {
    {"KVCamera_FrameGuideMode_GRID_9", 1}, {"KVCamera_FrameGuideMode_GRID_24", 2},
    {"KVCamera_FrameGuideMode_GRID_HD", 3},
    {nullptr, 0},
};
// Shares codes 1, 3, 4 and 5 with PerformanceValueNames2, but the keys there are different. The
// same code can therefore lead to another label, and the table has to be chosen before the code is
// looked up.
const ValueNameItem PerformanceValueNames[] = {
    {"KVCamera_Performance_Normal", 1}, {"KVCamera_Performance_Economy", 2},
    {"KVCamera_Performance_Boost_LowLight", 3}, {"KVCamera_Performance_Boost_Resolution_Priority", 4},
    {"KVCamera_Performance_Boost_Framerate_Priority", 5},
    {nullptr, 0},
};
// Code 2, Economy in the table above, is absent, and code 6 takes its place in second position.
// The four codes common to both tables have keys ending in 2 here, so their text can differ; the
// key for 6 has no such ending. An economy code looked up here finds nothing.
const ValueNameItem PerformanceValueNames2[] = {
    {"KVCamera_Performance_Normal2", 1}, {"KVCamera_Performance_Boost_AFPriority_Normal", 6},
    {"KVCamera_Performance_Boost_LowLight2", 3}, {"KVCamera_Performance_Boost_Resolution_Priority2", 4},
    {"KVCamera_Performance_Boost_Framerate_Priority2", 5},
    {nullptr, 0},
};
// Again 1 is ON and 2 is OFF, so code that toggles the setting can use 3 minus the current value,
// but not logical negation, which would give 0.
const ValueNameItem PreAFModeValueNames[] = {
    {"KVCamera_PreAFMode_ON", 1}, {"KVCamera_PreAFMode_OFF", 2},
    {nullptr, 0},
};
// Invalid is listed first with 65535, so taking the first row as a default would choose it. The
// real modes follow in code order from 2 to 16, with no row for 0 or 1. The bracketing modes are
// the unbroken run from 10, BktAE, to 15, BktFocus; a mode inserted among them needs a check of
// any code that relies on that range.
const ValueNameItem DriveModeValueNames[] = {
    {"KVCamera_DriveMode_Invalid", 65535}, {"KVCamera_DriveMode_CH", 2}, {"KVCamera_DriveMode_CL", 3},
    {"KVCamera_DriveMode_S", 4}, {"KVCamera_DriveMode_MultiExpocure", 5}, {"KVCamera_DriveMode_AdvFilter", 6},
    {"KVCamera_DriveMode_Panorama", 7}, {"KVCamera_DriveMode_Movie", 8}, {"KVCamera_DriveMode_HDR", 9},
    {"KVCamera_DriveMode_BktAE", 10}, {"KVCamera_DriveMode_BktISO", 11}, {"KVCamera_DriveMode_BktTessiva", 12},
    {"KVCamera_DriveMode_BktWhiteBalance", 13}, {"KVCamera_DriveMode_BktDynamicRange", 14},
    {"KVCamera_DriveMode_BktFocus", 15}, {"KVCamera_DriveMode_PixelShift", 16},
    {nullptr, 0},
};
// For C1 to C7 the code is the number plus one, so C1 is 2 and C7 is 8; code 1 has no row. The
// last three codes lie above 127 and would turn negative in a signed byte: 129 would become -127
// and 240 would become -16, and neither would match.
const ValueNameItem ModeValueNames[] = {
    {"KVCamera_Mode_StillC1", 2}, {"KVCamera_Mode_StillC2", 3}, {"KVCamera_Mode_StillC3", 4},
    {"KVCamera_Mode_StillC4", 5}, {"KVCamera_Mode_StillC5", 6}, {"KVCamera_Mode_StillC6", 7},
    {"KVCamera_Mode_StillC7", 8}, {"KVCamera_Mode_StillFilter", 129}, {"KVCamera_Mode_StillSP", 177},
    {"KVCamera_Mode_StillAuto", 240},
    {nullptr, 0},
};

// "DateTimeDispFormat" lookups by SDK code: the three formats and the set-date entry.
const ValueNameItem DateTimeDispFormatValueNames4[] = {
    {"KVCamera_DateTimeDispFormat_YMD", 1}, {"KVCamera_DateTimeDispFormat_DMY", 2},
    {"KVCamera_DateTimeDispFormat_MDY", 3}, {"Set CurrentDate", 4}, {nullptr, 0},
};
