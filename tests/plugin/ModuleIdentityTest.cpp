// Reads the module's identity as a VST3 host does: through its exported entry points and the
// factory interfaces, byte for byte.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace
{
using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;
using Steinberg::IPluginFactory3;

/** Opens the module and calls its load entry point, as a host does; closes it at the end. */
struct LoadedModule
{
    LoadedModule()
    {
        // RTLD_NOW binds the functions while loading, so an unresolved one shows here as a null
        // handle and not as a crash in some later call. RTLD_LOCAL keeps the module's symbols out
        // of the global scope, so they are reached through this handle.
        handle = dlopen (VELMORA_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);

        // The entry point is handed the dlopen handle. The flag stays false if the library did not
        // open, if the symbol is missing or if the call itself returns false.
        if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
    }

    ~LoadedModule()
    {
        if (handle == nullptr)
            return;

        using Exit = bool (*)();

        // The exit call has to come before dlclose, which may unmap the code it runs.
        if (auto exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")))
            exit();

        dlclose (handle);
    }

    // Null if the symbol is not exported. The factory's code lives in the library, so its pointer
    // must not be used once this object is destroyed.
    IPluginFactory* factory() const
    {
        using GetFactory = IPluginFactory* (*) ();
        auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        return get != nullptr ? get() : nullptr;
    }

    void* handle = nullptr;
    bool entered = false;
};

// Keeps the low byte of each unit, which is exact for the ASCII texts compared here. The text must
// end in a zero unit.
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
    // Here the bytes lie most significant first: AB CD EF 01 reads as 0xABCDEF01.
    w[0] = (std::uint32_t) b[0] << 24 | (std::uint32_t) b[1] << 16 | (std::uint32_t) b[2] << 8 | b[3];
    w[1] = (std::uint32_t) b[4] << 24 | (std::uint32_t) b[5] << 16 | (std::uint32_t) b[6] << 8 | b[7];
#endif
    // The last two words are read high byte first in either layout.
    w[2] = (std::uint32_t) b[8] << 24 | (std::uint32_t) b[9] << 16 | (std::uint32_t) b[10] << 8 | b[11];
    w[3] = (std::uint32_t) b[12] << 24 | (std::uint32_t) b[13] << 16 | (std::uint32_t) b[14] << 8 | b[15];
    return w;
}

/** The same ID in the COM-compatible byte order a Windows host stores. */
std::vector<int> comBytes (const std::array<std::uint32_t, 4>& w)
{
    std::vector<int> b;

    // The first word goes out low byte first: 0xABCDEF01 gives 01 EF CD AB.
    for (int i = 0; i < 4; ++i)
        b.push_back ((int) (w[0] >> (8 * i)) & 0xff);
    // The second word is stored as two 16-bit halves, the high half first and each low byte first:
    // 0x9182FAEB gives 82 91 here and EB FA from the next loop.
    for (int i = 0; i < 2; ++i)
        b.push_back ((int) (w[1] >> (16 + 8 * i)) & 0xff);
    for (int i = 0; i < 2; ++i)
        b.push_back ((int) (w[1] >> (8 * i)) & 0xff);
    // The last two words keep their reading order: 0x4D616E75 gives 4D 61 6E 75.
    for (int k = 2; k < 4; ++k)
        for (int i = 3; i >= 0; --i)
            b.push_back ((int) (w[(size_t) k] >> (8 * i)) & 0xff);

    return b;
}
}

TEST (ModuleIdentity, ExportsTheLinuxEntryPointsAndTheFactory)
{
    LoadedModule module;
    // Stops here on failure, because dlsym with a null handle would search the program's own
    // symbols. The constructor returns straight after a failed dlopen, so dlerror still holds its
    // message.
    ASSERT_NE (module.handle, nullptr) << dlerror();
    EXPECT_TRUE (module.entered);

    for (const auto* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (module.handle, name), nullptr) << name;
}

TEST (ModuleIdentity, FactoryAndClassesAreAsHostsKnowThem)
{
    // Declared before the interface pointers and destroyed when the test returns, so the library
    // stays loaded through the release calls at the end.
    LoadedModule module;
    ASSERT_TRUE (module.entered);
    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Corvane");
    EXPECT_STREQ (info.url, "https://corvane.example");
    EXPECT_STREQ (info.email, "support@corvane.example");
    EXPECT_EQ (info.flags, 0x10);

    // An assertion that ends the test, since the loop below asks for indices 0 and 1 and expects
    // the classes in that order.
    ASSERT_EQ (factory->countClasses(), 2);

    IPluginFactory3* factory3 = nullptr;
    // A successful query adds a reference of its own, which is why the end of the test releases
    // both pointers.
    ASSERT_EQ (factory->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&factory3)), Steinberg::kResultOk);
    ASSERT_NE (factory3, nullptr);

    struct Expected
    {
        const char* category;
        std::array<std::uint32_t, 4> id;
        std::vector<int> windowsBytes;
    };
    // The two IDs differ only in their second word. The Windows bytes are written out by hand, so
    // they check the conversion and not just repeat it: 0x1234ABCD must come out as 34 12 CD AB.
    const Expected expected[] = {
        { "Audio Module Class", { 0xABCDEF01, 0x9182FAEB, 0x4D616E75, 0x48637439 }, { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 0x4D, 0x61, 0x6E, 0x75, 0x48, 0x63, 0x74, 0x39 } },
        { "Component Controller Class", { 0xABCDEF01, 0x1234ABCD, 0x4D616E75, 0x48637439 }, { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 0x4D, 0x61, 0x6E, 0x75, 0x48, 0x63, 0x74, 0x39 } },
    };

    for (int i = 0; i < 2; ++i)
    {
        const auto& e = expected[i];

        // Zeroed first, so a text field the factory leaves unfilled compares as empty and not as
        // stack contents.
        Steinberg::PClassInfo basic {};
        ASSERT_EQ (factory->getClassInfo (i, &basic), Steinberg::kResultOk);
        EXPECT_EQ (words (basic.cid), e.id) << i;
        EXPECT_EQ (comBytes (words (basic.cid)), e.windowsBytes) << i;
        EXPECT_EQ (basic.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_STREQ (basic.category, e.category);
        EXPECT_STREQ (basic.name, "Velmora");

        Steinberg::PClassInfoW wide {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), Steinberg::kResultOk);
        // Compares all 16 raw bytes, so both queries must describe the same class at the same
        // index.
        EXPECT_EQ (std::memcmp (wide.cid, basic.cid, sizeof (Steinberg::TUID)), 0);
        EXPECT_STREQ (wide.category, e.category);
        EXPECT_EQ (utf16 (wide.name), "Velmora");
        EXPECT_EQ (wide.classFlags, 0u);
        EXPECT_STREQ (wide.subCategories, "Fx");
        EXPECT_EQ (utf16 (wide.vendor), "Corvane");
        EXPECT_EQ (utf16 (wide.version), "1.0.0");
        EXPECT_EQ (utf16 (wide.sdkVersion), "VST 3.8.0");

        // The same details again in 8-bit text, since a host may read either structure and should
        // see the same plug-in.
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
