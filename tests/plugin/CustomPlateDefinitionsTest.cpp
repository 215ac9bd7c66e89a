// The custom plate list that Initialise builds from the three configuration
// files: which files and settings give a plate, its name and its sizes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/mfc/WinPath.h"
#include "plugin/CustomPlateDefinitions.h"
#include "plugin/ModuleStatics.h"
#include "sdk/ModuleHost.h"
#include "tests/platform/TempFolder.h"
#include "tests/support/FakeHost.h"

using namespace KESU;

namespace {

// Name, X and Y size.
using Plate = std::tuple<std::string, double, double>;

// Sizes are double(float(scale * size)).
double Inches(float size) { return static_cast<float>(0.0254f * size); }
// As with Inches, the product is computed in float and only then widened to double, matching how
// the sizes read from the files are stored.
double Millimetres(float size) { return static_cast<float>(0.001f * size); }

// Builds the list from the files given (name -> contents) on a drive of their
// own, reads it out and empties it again. Every element is a generic plate
// definition but for its name and sizes. The log lines go to `logged`.
std::vector<Plate> BuildFrom(const std::map<std::string, std::string>& files,
                             std::vector<std::string>* logged = nullptr) {
    // Each call writes its files into a fresh temporary folder, under KESU/CFG, and uses that
    // folder as the drive root.
    KESUTest::TempFolder drive;
    for (const auto& file : files) drive.Write("KESU/CFG/" + file.first, file.second);
    // The previous drive root is saved and put back after the build, so each case and each later
    // test reads only its own files.
    const std::string savedRoot = WinPath::GetDriveRoot();
    WinPath::SetDriveRoot(drive.Path().string());
    KESUTest::FakeHost host;
    // g_host points at the fake host only while the list is being built, and the log lines are
    // collected through it.
    g_host = &host;
    BuildCustomPlateDefinitions();
    g_host = nullptr;
    WinPath::SetDriveRoot(savedRoot);
    // Each log line is kept as its level and its text, separated by a space, and only when the
    // caller asked for them.
    for (const KESUTest::FakeLogLine& line : host.LogLines())
        if (logged) logged->push_back(std::to_string(line.level) + " " + line.text);

    std::vector<Plate> plates;
    // A default-constructed definition serves as the reference: every built element must match it
    // in every field except name and sizes.
    const VKESUGenericPlateDefinition generic;
    for (int32_t i = 0; i < g_customPlateCount; ++i) {
        const VKESUGenericPlateDefinition& d = g_customPlateDefinitions[i];
        plates.emplace_back(d.name, d.sizeX, d.sizeY);
        EXPECT_TRUE(d.description == generic.description && d.maker == generic.maker &&
                    d.version == generic.version && d.syncPort == generic.syncPort)
            << d.name;
    }
    // Deleting the list must reset the pointer to null, so the next case starts from an empty
    // list.
    DeleteCustomPlateDefinitions();
    EXPECT_EQ(nullptr, g_customPlateDefinitions);
    return plates;
}

const char* const kTreadmill = "TreadmillSupport.cfg";
const char* const kCombo = "CombinationPlatform.cfg";
const char* const kAmbulor = "Ambulor.cfg";

// Builds a CombinationPlatform file: VERSION, ENABLED, UNITS, CP_COUNT and then the CP_INFO lines
// as given. In these lines the sixth and seventh fields are the X and Y sizes. Units 0 means
// inches and 1 means millimetres.
std::string Combo(const std::string& enabled, const std::string& units, const std::string& count,
                  const std::string& platforms) {
    return "VERSION,1\nENABLED," + enabled + "\nUNITS," + units + "\nCP_COUNT," + count + "\n" + platforms;
}

// Builds one AMBULOR unit line with its index, name and sizes, followed by two AMP lines and four
// SENSOR lines for that unit.
std::string AmbulorUnit(int unit, const std::string& name, const std::string& sizes) {
    const std::string u = std::to_string(unit);
    return "AMBULOR," + u + "," + name + "," + sizes + ",0\nAMP," + u + ",LEFT,x,L\nAMP," + u +
           ",RIGHT,x,R\nSENSOR," + u + ",LEFT,A,S,0,0,0\nSENSOR," + u + ",LEFT,B,S,0,0,0\nSENSOR," + u +
           ",RIGHT,A,S,0,0,0\nSENSOR," + u + ",RIGHT,B,S,0,0,0\n";
}

// COUNT is always 2 here, so a file holding a single unit does not match its count, which is the
// "faulty units" case.
std::string Ambulor(const std::string& enabled, const std::string& unitWord, const std::string& unitLines) {
    return "VERSION,101\nENABLED," + enabled + "\nUNITS," + unitWord + "\nCOUNT,2\n" + unitLines;
}

const std::string kTwoUnits = AmbulorUnit(1, "BeltA", "1750,700") + AmbulorUnit(2, "BeltB", "60,20");

TEST(CustomPlateDefinitionsTest, FilesAndSettingsGiveTheseDefinitionsInThisOrder) {
    // The plates always come in the same order: treadmill first, then combined platforms sorted by
    // index, then units. A combination file yields plates even with ENABLED 0, while a count that
    // does not match the CP_INFO lines yields none from that file alone.
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<Plate> plates;
    } cases[] = {
        {"no file", {}, {}},
        {"tandem treadmill",
         {{kTreadmill, "SETUP_TYPE 4\nX_DIMENSION 30\nY_DIMENSION 70.5\n"}},
         {{"TANDEM_TM", Inches(30), Inches(70.5f)}}},
        {"side-by-side treadmill",
         {{kTreadmill, "ENABLED 1\nTREADMILL_TYPE 5\nX_DIMENSION 20\nY_DIMENSION 40\n"}},
         {{"SIDE_BY_SIDE_TM", Inches(20), Inches(40)}}},
        {"other setup type", {{kTreadmill, "ENABLED 1\nSETUP_TYPE 2\nX_DIMENSION 20\n"}}, {}},
        {"treadmill type without setup", {{kTreadmill, "ENABLED 1\nTREADMILL_TYPE 3\n"}}, {}},
        {"treadmill switched off", {{kTreadmill, "ENABLED 0\nTREADMILL_TYPE 4\n"}}, {}},
        {"combination in inches",
         {{kCombo, Combo("1", "0", "1", "CP_INFO,1,0,Pair,T,0,20,30,0\n")}},
         {{"Pair", 0.50800001621246338, Inches(30)}}},
        {"combination in millimetres",
         {{kCombo, Combo("1", "1", "1", "CP_INFO,1,0,Pair,T,0,600,1200.5,0\n")}},
         {{"Pair", Millimetres(600), Millimetres(1200.5f)}}},
        {"combination count 0, enabled", {{kCombo, Combo("1", "0", "0", "")}}, {}},
        {"combination disabled, count 2",
         {{kCombo, Combo("0", "1", "2", "CP_INFO,2,0,Second,T,0,3,4,0\nCP_INFO,1,0,First,T,0,1,2,0\n")}},
         {{"First", Millimetres(1), Millimetres(2)}, {"Second", Millimetres(3), Millimetres(4)}}},
        {"faulty combination", {{kCombo, Combo("1", "1", "2", "CP_INFO,1,0,Only,T,0,1,2,0\n")}}, {}},
        {"units",
         {{kAmbulor, Ambulor("1", "METRIC", kTwoUnits)}},
         {{"BeltA", Millimetres(1750), Millimetres(700)}, {"BeltB", Millimetres(60), Millimetres(20)}}},
        {"units in inches",
         {{kAmbulor, Ambulor("1", "ENGLISH", kTwoUnits)}},
         {{"BeltA", Inches(1750), Inches(700)}, {"BeltB", Inches(60), Inches(20)}}},
        {"units disabled", {{kAmbulor, Ambulor("0", "METRIC", kTwoUnits)}}, {}},
        {"faulty units", {{kAmbulor, Ambulor("1", "METRIC", AmbulorUnit(1, "BeltA", "1,2"))}}, {}},
        {"all three files",
         {{kAmbulor, Ambulor("1", "METRIC", kTwoUnits)},
          {kCombo, Combo("1", "1", "1", "CP_INFO,1,0,Pair,T,0,5,6,0\n")},
          {kTreadmill, "SETUP_TYPE 5\nX_DIMENSION 1\nY_DIMENSION 2\n"}},
         {{"SIDE_BY_SIDE_TM", Inches(1), Inches(2)},
          {"Pair", Millimetres(5), Millimetres(6)},
          {"BeltA", Millimetres(1750), Millimetres(700)},
          {"BeltB", Millimetres(60), Millimetres(20)}}},
        {"a faulty file spoils only itself",
         {{kAmbulor, Ambulor("1", "METRIC", kTwoUnits)},
          {kCombo, "CP_COUNT,3\n"},
          {kTreadmill, "SETUP_TYPE 4\nX_DIMENSION 30\nY_DIMENSION 70\n"}},
         {{"TANDEM_TM", Inches(30), Inches(70)},
          {"BeltA", Millimetres(1750), Millimetres(700)},
          {"BeltB", Millimetres(60), Millimetres(20)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own drive and builds a new list, so no plates carry over from one
        // case to the next.
        EXPECT_EQ(c.plates, BuildFrom(c.files));
    }
}

// A size of 1e400 overflows to infinity, and that plate is left out and logged. Plates that are
// tiny, zero, negative or have no sizes at all, which read as 0, 0, are kept as read. A plate that
// is left out still counts toward CP_COUNT, so six CP_INFO lines with one infinite give five
// plates.
TEST(CustomPlateDefinitionsTest, AnyFiniteSizeIsTakenAsReadAnInfiniteOneIsLeftOutAndLoggedTheRestCounts) {
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<Plate> plates;
        std::vector<std::string> leftOut;
    } cases[] = {
        {"infinite treadmill",
         {{kTreadmill, "SETUP_TYPE 4\nX_DIMENSION 1e400\nY_DIMENSION 70\n"}},
         {},
         {"TANDEM_TM"}},
        {"treadmill without sizes", {{kTreadmill, "SETUP_TYPE 4\n"}}, {{"TANDEM_TM", 0.0, 0.0}}, {}},
        {"a unit of negative width",
         {{kAmbulor,
           Ambulor("1", "METRIC", AmbulorUnit(1, "BeltA", "1750,-700") + AmbulorUnit(2, "BeltB", "60,20"))}},
         {{"BeltA", Millimetres(1750), Millimetres(-700)}, {"BeltB", Millimetres(60), Millimetres(20)}},
         {}},
        {"combined platforms of any finite size, and an infinite one",
         {{kCombo, Combo("1", "1", "6",
                         "CP_INFO,1,0,Speck,T,0,1e-40,5,0\nCP_INFO,2,0,Half,T,0,600,0.5,0\n"
                         "CP_INFO,3,0,Flat,T,0,0,5,0\nCP_INFO,4,0,Below,T,0,-600,400,0\n"
                         "CP_INFO,5,0,Huge,T,0,600,1e400,0\nCP_INFO,6,0,Floor,T,0,600,400,0\n")}},
         {{"Speck", Millimetres(1e-40f), Millimetres(5)},
          {"Half", Millimetres(600), Millimetres(0.5f)},
          {"Flat", 0.0, Millimetres(5)},
          {"Below", Millimetres(-600), Millimetres(400)},
          {"Floor", Millimetres(600), Millimetres(400)}},
         {"Huge"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> logged;
        EXPECT_EQ(c.plates, BuildFrom(c.files, &logged));
        // There must be one log line per plate left out, in the same order. find returning 0 means
        // the line starts with level 2 and the left-out message.
        ASSERT_EQ(c.leftOut.size(), logged.size());
        for (size_t i = 0; i < logged.size(); ++i)
            EXPECT_EQ(0u, logged[i].find("2 Configured plate " + c.leftOut[i] + " left out")) << logged[i];
    }
}

TEST(CustomPlateDefinitionsTest, NamesKeepTheLowByteOfAtMostThirtyUnits) {
    const struct {
        std::wstring wide;
        std::string narrow;
    } cases[] = {
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {L"Caf\u00e9", "Caf\xe9"},
        {L"Left\u0100Right", "Left"},
        {L"A\u0141B",
         "A\x41"
         "B"},
        {L"", ""},
    };
    // Only the first 30 units are kept, and each keeps its low byte: U+00E9 becomes byte E9 and
    // U+0141 becomes 'A'. U+0100 has a low byte of 0, which ends the name at "Left". The expected
    // "A\x41" "B" is split into two literals because \x41B would be read as one escape.
    for (const auto& c : cases) EXPECT_EQ(c.narrow, NarrowPlateName(c.wide.c_str()));
}

}  // namespace
