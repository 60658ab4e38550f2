// Reads the module's identity as a VST3 host does: through its exported entry points, the
// factory interfaces, byte for byte, and the component and controller they create.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>
#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;
using Steinberg::IPluginFactory3;

/** Opens the module and calls its load entry point, as a host does; closes it at the end. */
struct LoadedModule
{
    // A failed dlopen leaves the handle null and entered false, so a test can assert on either
    // field after construction.
    LoadedModule()
    {
        // RTLD_NOW resolves function symbols during the load, so an unresolved one fails here and
        // not at a later call. RTLD_LOCAL keeps the module's symbols from resolving references in
        // libraries loaded afterwards.
        handle = dlopen (VELMORA_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);

        // The entry point receives the dlopen handle itself. If the symbol is absent, entered
        // keeps its false.
        if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
    }

    ~LoadedModule()
    {
        if (handle == nullptr)
            return;

        using Exit = bool (*)();

        // ModuleExit is code inside the module, so it has to run before dlclose can unmap it. For
        // the same reason the tests release the objects they got from the module before this
        // destructor runs at the end of their scope.
        if (auto exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")))
            exit();

        dlclose (handle);
    }

    // Needs a non-null handle, which the tests assert first. The factory comes with a reference
    // the caller must release, and a missing export gives nullptr.
    IPluginFactory* factory() const
    {
        using GetFactory = IPluginFactory* (*) ();
        auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        return get != nullptr ? get() : nullptr;
    }

    void* handle = nullptr;
    bool entered = false;
};

// Narrows UTF-16 to a std::string by keeping the low byte of each unit, which preserves ASCII, the
// range of the expected names. The text must be zero-terminated and not null.
std::string utf16 (const Steinberg::char16* text)
{
    std::string s;

    for (; *text != 0; ++text)
        s += (char) *text;

    return s;
}

/** The class ID as four 32-bit words, read from the TUID bytes in this platform's order. */
std::array<std::uint32_t, 4> words (const Steinberg::TUID id)
{
    std::array<std::uint32_t, 4> w {};
    const auto* b = reinterpret_cast<const unsigned char*> (id);

#if COM_COMPATIBLE
    w[0] = (std::uint32_t) b[0] | (std::uint32_t) b[1] << 8 | (std::uint32_t) b[2] << 16 | (std::uint32_t) b[3] << 24;
    w[1] = (std::uint32_t) b[4] | (std::uint32_t) b[5] << 8 | (std::uint32_t) b[6] << 16 | (std::uint32_t) b[7] << 24;
#else
    // Without COM_COMPATIBLE each word is stored high byte first: bytes AB CD EF 01 read back as
    // 0xABCDEF01. The casts to unsigned keep the shift by 24 out of the sign bit of an int.
    w[0] = (std::uint32_t) b[0] << 24 | (std::uint32_t) b[1] << 16 | (std::uint32_t) b[2] << 8 | b[3];
    w[1] = (std::uint32_t) b[4] << 24 | (std::uint32_t) b[5] << 16 | (std::uint32_t) b[6] << 8 | b[7];
#endif
    w[2] = (std::uint32_t) b[8] << 24 | (std::uint32_t) b[9] << 16 | (std::uint32_t) b[10] << 8 | b[11];
    w[3] = (std::uint32_t) b[12] << 24 | (std::uint32_t) b[13] << 16 | (std::uint32_t) b[14] << 8 | b[15];
    return w;
}

/** The same ID in the COM-compatible byte order a Windows host stores. */
std::vector<int> comBytes (const std::array<std::uint32_t, 4>& w)
{
    std::vector<int> b;

    // The first word goes out low byte first: 0xABCDEF01 becomes 01 EF CD AB.
    for (int i = 0; i < 4; ++i)
        b.push_back ((int) (w[0] >> (8 * i)) & 0xff);
    // The second word is two 16-bit halves, upper half first, each low byte first. For 0x9182FAEB
    // this loop gives 82 91 and the next one EB FA.
    for (int i = 0; i < 2; ++i)
        b.push_back ((int) (w[1] >> (16 + 8 * i)) & 0xff);
    for (int i = 0; i < 2; ++i)
        b.push_back ((int) (w[1] >> (8 * i)) & 0xff);
    // The last two words keep their reading order, high byte first: 0x4D616E75 becomes 4D 61 6E
    // 75.
    for (int k = 2; k < 4; ++k)
        for (int i = 3; i >= 0; --i)
            b.push_back ((int) (w[(size_t) k] >> (8 * i)) & 0xff);

    return b;
}

/** Asks an object for another of its interfaces; nullptr when it has none. */
template <typename Interface>
Interface* ask (Steinberg::FUnknown* object)
{
    void* result = nullptr;

    // A successful queryInterface adds a reference, so a non-null result must be released
    // separately from the object it was asked of. A null object is let through as "no interface",
    // without a call.
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != Steinberg::kResultOk)
        return nullptr;

    return static_cast<Interface*> (result);
}

/** Creates one of the factory's classes, by its index, as the interface asked for. */
template <typename Interface>
Interface* create (IPluginFactory& factory, int classIndex)
{
    Steinberg::PClassInfo info {};
    void* object = nullptr;

    // The order matters: getClassInfo fills in the class ID that createInstance then uses, and the
    // short circuit skips creation when the lookup fails. The caller owns the reference on the
    // returned object.
    if (factory.getClassInfo (classIndex, &info) != Steinberg::kResultOk
        || factory.createInstance (info.cid, Interface::iid, &object) != Steinberg::kResultOk)
        return nullptr;

    return static_cast<Interface*> (object);
}
}

TEST (ModuleIdentity, ExportsTheLinuxEntryPointsAndTheFactory)
{
    LoadedModule module;
    // The constructor makes no further dl call after a failed dlopen, so dlerror still holds the
    // reason for that failure.
    ASSERT_NE (module.handle, nullptr) << dlerror();
    EXPECT_TRUE (module.entered);

    for (const auto* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (module.handle, name), nullptr) << name;
}

TEST (ModuleIdentity, FactoryAndClassesAreAsHostsKnowThem)
{
    LoadedModule module;
    // entered can only be true once dlopen has succeeded, so this also covers the handle that
    // factory() needs.
    ASSERT_TRUE (module.entered);
    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Corvane");
    EXPECT_STREQ (info.url, "https://corvane.example");
    EXPECT_STREQ (info.email, "support@corvane.example");
    EXPECT_EQ (info.flags, 0x10);

    // The loop below and the fixed indices 0 and 1 in the next test rely on this count.
    ASSERT_EQ (factory->countClasses(), 2);

    // The wide-character class info is only reachable through this interface. The query adds a
    // reference of its own, released at the end beside the factory's.
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&factory3)), Steinberg::kResultOk);
    ASSERT_NE (factory3, nullptr);

    struct Expected
    {
        const char* category;
        std::array<std::uint32_t, 4> id;
        std::vector<int> windowsBytes;
    };
    // Rows stand in the factory's class order, as the loop uses one index for both. The two IDs
    // differ only in their second word, and the Windows bytes are written out as literals so that
    // comBytes is checked against them and not against itself.
    const Expected expected[] = {
        { "Audio Module Class", { 0xABCDEF01, 0x9182FAEB, 0x4D616E75, 0x48637439 }, { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 0x4D, 0x61, 0x6E, 0x75, 0x48, 0x63, 0x74, 0x39 } },
        { "Component Controller Class", { 0xABCDEF01, 0x1234ABCD, 0x4D616E75, 0x48637439 }, { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 0x4D, 0x61, 0x6E, 0x75, 0x48, 0x63, 0x74, 0x39 } },
    };

    for (int i = 0; i < 2; ++i)
    {
        const auto& e = expected[i];

        Steinberg::PClassInfo basic {};
        ASSERT_EQ (factory->getClassInfo (i, &basic), Steinberg::kResultOk);
        EXPECT_EQ (words (basic.cid), e.id) << i;
        EXPECT_EQ (comBytes (words (basic.cid)), e.windowsBytes) << i;
        EXPECT_EQ (basic.cardinality, Steinberg::PClassInfo::kManyInstances);
        // Both classes carry the same name, so the category is what tells the processor from the
        // controller.
        EXPECT_STREQ (basic.category, e.category);
        EXPECT_STREQ (basic.name, "Velmora");

        Steinberg::PClassInfoW wide {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), Steinberg::kResultOk);
        // Compares the raw bytes, so the narrow and wide descriptions must give the same ID
        // whatever order the words are read in.
        EXPECT_EQ (std::memcmp (wide.cid, basic.cid, sizeof (Steinberg::TUID)), 0);
        EXPECT_STREQ (wide.category, e.category);
        EXPECT_EQ (utf16 (wide.name), "Velmora");
        EXPECT_EQ (wide.classFlags, 0u);
        EXPECT_STREQ (wide.subCategories, "Fx");
        EXPECT_EQ (utf16 (wide.vendor), "Corvane");
        EXPECT_EQ (utf16 (wide.version), "1.0.0");
        EXPECT_EQ (utf16 (wide.sdkVersion), "VST 3.8.0");

        Steinberg::PClassInfo2 info2 {};
        ASSERT_EQ (factory3->getClassInfo2 (i, &info2), Steinberg::kResultOk);
        EXPECT_STREQ (info2.subCategories, "Fx");
        EXPECT_STREQ (info2.vendor, "Corvane");
        EXPECT_STREQ (info2.version, "1.0.0");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.8.0");
    }

    factory3->release();
    factory->release();
}

// A host that creates the component and its controller and connects them, as every VST3 host does,
// sees the two parameters (Enabled, and the host's bypass switch the framework adds), the single
// root unit, no program list and no program-change parameter; the component's state is the
// processor's chunk followed by the framework's private section, which records the bypass.
TEST (ModuleIdentity, HostsSeeEnabledAndBypassAndNoProgramList)
{
    LoadedModule module;
    ASSERT_TRUE (module.entered);
    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);

    // Index 0 is the audio module class and index 1 the controller class, the order the previous
    // test pins down.
    auto* component = create<Steinberg::Vst::IComponent> (*factory, 0);
    auto* controller = create<Steinberg::Vst::IEditController> (*factory, 1);
    ASSERT_NE (component, nullptr);
    ASSERT_NE (controller, nullptr);
    // Both objects are initialized before they are connected or queried; the null argument means
    // no host context is supplied.
    ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultTrue);
    ASSERT_EQ (controller->initialize (nullptr), Steinberg::kResultTrue);

    auto* componentPoint = ask<Steinberg::Vst::IConnectionPoint> (component);
    auto* controllerPoint = ask<Steinberg::Vst::IConnectionPoint> (controller);
    ASSERT_NE (componentPoint, nullptr);
    ASSERT_NE (controllerPoint, nullptr);
    // Each call tells one side about its peer, so the link needs both directions.
    ASSERT_EQ (componentPoint->connect (controllerPoint), Steinberg::kResultTrue);
    ASSERT_EQ (controllerPoint->connect (componentPoint), Steinberg::kResultTrue);

    // Parameters: Enabled, then Bypass; neither changes programs.
    ASSERT_EQ (controller->getParameterCount(), 2);
    std::vector<std::string> titles;

    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), Steinberg::kResultTrue);
        // Stored before the checks, because they use titles.back() both as the failure message and
        // to choose the expected value.
        titles.push_back (utf16 (info.title));
        EXPECT_EQ (info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange, 0) << titles.back();
        EXPECT_EQ (info.unitId, Steinberg::Vst::kRootUnitId) << titles.back();
        // One step means two values, which makes the parameter an on/off switch.
        EXPECT_EQ (info.stepCount, 1) << titles.back();
        // Compares two booleans, so it fails if Bypass lacks the flag and equally if Enabled
        // carries it.
        EXPECT_EQ ((info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0, titles.back() == "Bypass");
        EXPECT_NE (info.flags & Steinberg::Vst::ParameterInfo::kCanAutomate, 0) << titles.back();
        EXPECT_EQ (info.defaultNormalizedValue, titles.back() == "Enabled" ? 1.0 : 0.0) << titles.back();
    }

    EXPECT_EQ (titles, (std::vector<std::string> { "Enabled", "Bypass" }));

    // One unit, the root, with no program list; no list to ask about either.
    auto* units = ask<Steinberg::Vst::IUnitInfo> (controller);
    ASSERT_NE (units, nullptr);
    EXPECT_EQ (units->getUnitCount(), 1);
    Steinberg::Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), Steinberg::kResultTrue);
    EXPECT_EQ (root.id, Steinberg::Vst::kRootUnitId);
    EXPECT_EQ (utf16 (root.name), "Root Unit");
    EXPECT_EQ (root.programListId, Steinberg::Vst::kNoProgramListId);
    EXPECT_EQ (units->getProgramListCount(), 0);
    Steinberg::Vst::ProgramListInfo list {};
    // With a list count of zero, even index 0 is out of range and the call has to report failure.
    EXPECT_NE (units->getProgramListInfo (0, list), Steinberg::kResultTrue);

    // The state a host stores: the chunk, then the private section with the bypass switch.
    Steinberg::MemoryStream state;
    ASSERT_EQ (component->getState (&state), Steinberg::kResultTrue);
    // The view takes an explicit size because the state contains zero bytes. It copies nothing, so
    // it depends on the stream staying alive and unchanged.
    const std::string_view bytes (state.getData(), (size_t) state.getSize());
    const std::string_view xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"enabled\" value=\"1\"/></Parameters>";
    // Nine is the 8 bytes before the XML plus the zero byte after it. Requiring strictly more
    // leaves at least one byte for the private section and keeps the indexing and substr below
    // within range.
    ASSERT_GT (bytes.size(), 9 + xml.size());
    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    EXPECT_EQ (bytes.substr (8, xml.size()), xml);
    EXPECT_EQ (bytes[8 + xml.size()], '\0');
    const auto privateSection = bytes.substr (9 + xml.size());
    // Searched for and not compared at a fixed offset, so the test does not depend on how the
    // section lays out its contents.
    EXPECT_NE (privateSection.find ("JUCEPrivateData"), std::string_view::npos);
    EXPECT_NE (privateSection.find ("Bypass"), std::string_view::npos);

    // Teardown mirrors the setup: unlink both sides while both still exist, drop the interfaces
    // gained through ask, terminate the two objects, then release the references from create and
    // finally the factory.
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    units->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
    factory->release();
}
