// Resources of the test library (test_library.rc), loaded for real and as a data file: lookups by
// id, name, "#id", type name and language, string tables, and dialog templates byte by byte.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "module_test_support.h"
#include "test_library_ids.h"

using namespace module_test;

namespace {

// These files are the sources compiled into the library's resources, so lookups can be compared
// against them byte for byte.
std::vector<uint8_t> FileBytes(const char* name)
{
    return ReadFile(std::string(kFiles) + "/" + name);
}

// The parameter is the load flags, so every test runs once on a real load and once on a data-file
// load.
class Resources : public testing::TestWithParam<DWORD> {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryExA(kLibrary, nullptr, GetParam());
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    // Every test frees the module it loaded in SetUp, so a failed free shows up as a test failure.
    void TearDown() override { EXPECT_TRUE(FreeLibrary(module_)); }

    HMODULE module_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(LoadedBothWays, Resources, testing::Values(DWORD {0}, LOAD_LIBRARY_AS_DATAFILE),
                         [](const testing::TestParamInfo<DWORD>& info) { return info.param ? "DataFile" : "Image"; });

TEST_P(Resources, AreFoundByIdNameHashIdAndTypeName)
{
    struct Case {
        LPCSTR type;
        LPCSTR name;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> manifest = FileBytes("manifest.xml");
    // Type and name strings match without regard to case, "#101" finds id 101, and "#24" is the
    // same type as RT_MANIFEST.
    const Case cases[] = {
        {"TYPELIB", MAKEINTRESOURCEA(1), FileBytes("typelib.tlb")},
        {"typelib", "#1", FileBytes("typelib.tlb")},
        {"REGISTRY", MAKEINTRESOURCEA(IDR_REGISTRAR), FileBytes("registrar.rgs")},
        {"Registry", "#101", FileBytes("registrar.rgs")},
        {RT_MANIFEST, MAKEINTRESOURCEA(1), manifest},
        {"#24", "#2", manifest},
        {"PAYLOAD", MAKEINTRESOURCEA(IDR_PAYLOAD), FileBytes("data.bin")},
        {"payload", "SETTINGS", {1, 0, 2, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"PayLoad", "settings", {1, 0, 2, 0, 0, 0, 'a', 'b', 'c', 0}},
        {RT_RCDATA, MAKEINTRESOURCEA(IDR_RAW), {0x34, 0x12, 0xBC, 0x9A, 0x78, 0x56, 'x', 'y', 'z'}},
        {RT_RCDATA, MAKEINTRESOURCEA(IDR_FILE), FileBytes("data.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<uintptr_t>(c.name))
                                            : std::string(c.name));
        EXPECT_FALSE(c.expected.empty());
        HRSRC found = FindResourceA(module_, c.name, c.type);
        ASSERT_NE(found, nullptr) << GetLastError();
        HGLOBAL loaded = LoadResource(module_, found);
        ASSERT_NE(loaded, nullptr);
        // LockResource hands back the very pointer LoadResource returned.
        EXPECT_EQ(LockResource(loaded), loaded);
        ASSERT_EQ(SizeofResource(module_, found), c.expected.size());
        EXPECT_EQ(std::memcmp(loaded, c.expected.data(), c.expected.size()), 0);
    }
}

TEST_P(Resources, MissingOnesGiveTheirErrors)
{
    struct Case {
        LPCSTR type;
        LPCSTR name;
        DWORD error;
    };
    // An unknown type fails with "type not found", and a known type with an unknown name fails
    // with "name not found". "#abc" and "#" are not numbers, so they count as names that do not
    // exist.
    const Case cases[] = {
        {"NOSUCHTYPE", MAKEINTRESOURCEA(1), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {RT_BITMAP, MAKEINTRESOURCEA(1), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {RT_RCDATA, MAKEINTRESOURCEA(999), ERROR_RESOURCE_NAME_NOT_FOUND},
        {"PAYLOAD", "nothing", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"PAYLOAD", "#abc", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"PAYLOAD", "#", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FindResourceA(module_, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_P(Resources, LanguagesFallBackToPrimaryNeutralUiLanguageThenAny)
{
    struct Case {
        LPCSTR name;
        WORD language;
        std::string expected;
    };
    // The lookup order is: exact language, then the primary language (German with a sublanguage
    // finds "de"), then the UI language, with neutral also ending at en-US, and finally any
    // language at all, as for the French-only resource.
    const Case cases[] = {
        {MAKEINTRESOURCEA(IDR_GREETING), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), "en-US"},
        {MAKEINTRESOURCEA(IDR_GREETING), MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), "fr-FR"},
        {MAKEINTRESOURCEA(IDR_GREETING), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), "de"},  // primary language
        {MAKEINTRESOURCEA(IDR_GREETING), MAKELANGID(0x11, SUBLANG_DEFAULT), "en-US"},     // the UI language
        {MAKEINTRESOURCEA(IDR_GREETING), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), "en-US"},
        {MAKEINTRESOURCEA(IDR_FRENCH_ONLY), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), "fr only"},  // any
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResourceBytes(module_, RT_RCDATA, c.name, c.language), Bytes(c.expected)) << c.language;
    // The neutral version comes before the UI language's.
    HRSRC neutral = FindResourceExA(module_, RT_STRING, MAKEINTRESOURCEA(1), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
    HRSRC english =
        FindResourceExA(module_, RT_STRING, MAKEINTRESOURCEA(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(neutral, nullptr);
    ASSERT_NE(english, nullptr);
    EXPECT_NE(neutral, english);
    EXPECT_EQ(FindResourceA(module_, MAKEINTRESOURCEA(1), RT_STRING), neutral);
}

TEST_P(Resources, StringsComeFromTheStringTable)
{
    struct Case {
        UINT id;
        std::u16string text;
    };
    const Case cases[] = {
        {IDS_HELLO, u"Hello"},
        {IDS_SECOND, u"Second line\nwith \"quotes\""},
        {IDS_BLOCK2, u"Block two"},
        {IDS_UNICODE, u"Gr\u00FC\u00DFe \u20AC"},
    };
    for (const Case& c : cases) {
        WCHAR wide[64];
        // The count excludes the terminating NUL.
        EXPECT_EQ(LoadStringW(module_, c.id, wide, 64), static_cast<int>(c.text.size()));
        EXPECT_EQ(std::u16string(wide), c.text);
        const WCHAR* direct = nullptr;
        // A size of 0 makes LoadStringW store a pointer into the string table instead of copying.
        // That text is not NUL-terminated, so only the returned length bounds it.
        EXPECT_EQ(LoadStringW(module_, c.id, reinterpret_cast<LPWSTR>(&direct), 0), static_cast<int>(c.text.size()));
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(std::u16string(direct, c.text.size()), c.text) << "a pointer into the table itself";
    }
    char narrow[64];
    // The UTF-8 length is G, r (1 each) + ü, ß (2 each) + e, space (1 each) + € (3) = 11 bytes.
    EXPECT_EQ(LoadStringA(module_, IDS_UNICODE, narrow, 64), 11);
    EXPECT_STREQ(narrow, "Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC");
}

TEST_P(Resources, StringsAreCutToTheBufferAndMissingOnesAreEmpty)
{
    WCHAR wide[3] = {u'x', u'x', u'x'};
    // A buffer of 3 holds 2 characters plus the NUL, so 2 is returned.
    EXPECT_EQ(LoadStringW(module_, IDS_HELLO, wide, 3), 2);
    EXPECT_EQ(std::u16string(wide), u"He");
    char narrow[4];
    // With 4 bytes, "Gr" plus a NUL fits, but ü needs 2 bytes where only 1 is left, so the cut
    // falls before it.
    EXPECT_EQ(LoadStringA(module_, IDS_UNICODE, narrow, 4), 2) << "never inside a UTF-8 sequence";
    EXPECT_STREQ(narrow, "Gr");

    struct Case {
        UINT id;
        DWORD error;
    };
    // Ids 5 and 1000 have no string, and 0x10000 lies outside the 16-bit id range; each must clear
    // the buffer's first character.
    for (const Case& c : {Case {5, ERROR_RESOURCE_NAME_NOT_FOUND}, Case {1000, ERROR_RESOURCE_NAME_NOT_FOUND},
                          Case {0x10000, ERROR_RESOURCE_NAME_NOT_FOUND}}) {
        WCHAR text[8] = {u'x'};
        SetLastError(0);
        EXPECT_EQ(LoadStringW(module_, c.id, text, 8), 0) << c.id;
        EXPECT_EQ(text[0], u'\0');
        EXPECT_EQ(GetLastError(), c.error) << c.id;
    }
    SetLastError(0);
    // A null buffer is refused by LoadStringA; the pointer mode with size 0 is a LoadStringW case.
    EXPECT_EQ(LoadStringA(module_, IDS_HELLO, nullptr, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Reads a dialog template the way the dialog manager will.
class TemplateReader {
public:
    // Reads little-endian values from a moving offset. A read past the end records a test failure
    // and yields 0, so Text() and NameOrOrdinal() stop at the end instead of running on.
    explicit TemplateReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    uint16_t Word()
    {
        EXPECT_LE(at_ + 2, bytes_.size());
        if (at_ + 2 > bytes_.size())
            return 0;
        uint16_t value = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return value;
    }
    uint32_t Dword()
    {
        uint32_t low = Word();
        // The low word comes first, as in a little-endian DWORD.
        return low | (static_cast<uint32_t>(Word()) << 16);
    }
    uint8_t Byte()
    {
        EXPECT_LT(at_, bytes_.size());
        return at_ < bytes_.size() ? bytes_[at_++] : 0;
    }
    std::u16string Text()
    {
        std::u16string text;
        while (uint16_t unit = Word())
            text.push_back(static_cast<char16_t>(unit));
        return text;
    }
    // A sz_Or_Ord field as "#<ordinal>", "" for none, or the text.
    std::u16string NameOrOrdinal()
    {
        // A 0xFFFF prefix means a 16-bit ordinal follows, and a zero first word means the field is
        // absent, which gives "".
        uint16_t first = Word();
        if (first == 0xFFFF) {
            std::string ordinal = "#" + std::to_string(Word());
            return std::u16string(ordinal.begin(), ordinal.end());
        }
        std::u16string text;
        for (uint16_t unit = first; unit != 0; unit = Word())
            text.push_back(static_cast<char16_t>(unit));
        return text;
    }
    void AlignToDword()
    {
        // Padding is counted from the start of the resource, and every padding byte must be zero.
        while (at_ % 4 != 0)
            EXPECT_EQ(Byte(), 0) << "padding is zero";
    }
    size_t Offset() const { return at_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

constexpr uint32_t kChildVisible = 0x50000000;  // WS_CHILD | WS_VISIBLE
// WS_TABSTOP.
constexpr uint32_t kTabStop = 0x00010000;
// WS_GROUP.
constexpr uint32_t kGroup = 0x00020000;

TEST_P(Resources, ExtendedDialogTemplateHoldsEveryField)
{
    TemplateReader dialog(ResourceBytes(module_, RT_DIALOG, MAKEINTRESOURCEA(IDD_CAPTURE)));
    // DLGTEMPLATEEX header fields are read in their stored order; a signature of 0xFFFF marks the
    // extended form.
    EXPECT_EQ(dialog.Word(), 1) << "dlgVer";
    EXPECT_EQ(dialog.Word(), 0xFFFF) << "signature";
    EXPECT_EQ(dialog.Dword(), 77u) << "helpID";
    EXPECT_EQ(dialog.Dword(), 0x80u) << "exStyle: WS_EX_TOOLWINDOW";
    // DS_MODALFRAME | DS_SHELLFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU
    EXPECT_EQ(dialog.Dword(), 0x80u | 0x48u | 0x80000000u | 0x00C00000u | 0x00080000u) << "style";
    EXPECT_EQ(dialog.Word(), 11) << "cDlgItems";
    for (uint16_t expected : {10, 20, 200, 120})
        EXPECT_EQ(dialog.Word(), expected) << "x, y, cx, cy";
    EXPECT_EQ(dialog.NameOrOrdinal(), u"") << "menu";
    EXPECT_EQ(dialog.NameOrOrdinal(), u"") << "windowClass";
    EXPECT_EQ(dialog.Text(), u"Video Source") << "title";
    EXPECT_EQ(dialog.Word(), 8) << "pointsize";
    EXPECT_EQ(dialog.Word(), 400) << "weight";
    EXPECT_EQ(dialog.Byte(), 0) << "italic";
    EXPECT_EQ(dialog.Byte(), 1) << "charset";
    EXPECT_EQ(dialog.Text(), u"MS Shell Dlg") << "typeface";

    struct Item {
        uint32_t helpId, exStyle, style;
        int16_t x, y, cx, cy;
        uint32_t id;
        std::u16string windowClass, title;
    };
    // The class ordinals are the predefined ones: 128 button, 129 edit, 130 static and 133 combo
    // box. The trackbar is named by its class string, and id 0xFFFFFFFF is the usual -1 of unnamed
    // static controls.
    const Item items[] = {
        {0, 0, kChildVisible | kTabStop | 0x1, 140, 100, 50, 14, 1, u"#128", u"OK"},
        {0, 0, kChildVisible | 0x0, 85, 100, 50, 14, 2, u"#128", u"Cancel"},
        {0, 0, kChildVisible | kGroup | 0x0, 7, 9, 40, 8, 0xFFFFFFFF, u"#130", u"Device:"},
        {0, 0, kChildVisible | kGroup | 0x2, 7, 20, 40, 8, IDC_RIGHT, u"#130", u"Right"},
        {0, 0, kChildVisible | kGroup | 0x1, 7, 30, 40, 8, IDC_CENTER, u"#130", u"Center"},
        {0, 0, kChildVisible | kTabStop | 0x00800000 | 0x80, 50, 7, 140, 12, IDC_NAME, u"#129", u""},
        {0, 0, kChildVisible | kTabStop | 0x3 | 0x00200000, 50, 25, 140, 60, IDC_DEVICE, u"#133", u""},
        {0, 0, kChildVisible | 0x7, 7, 45, 183, 50, IDC_GROUP, u"#128", u"Format"},
        {0, 0, kChildVisible | kTabStop | 0x2, 14, 58, 60, 10, IDC_MIRROR, u"#128", u"Mirror"},
        {5, 0x200, kChildVisible | kTabStop | 0x1, 14, 72, 170, 15, IDC_RATE, u"msctls_trackbar32", u""},
        {0, 0, kChildVisible | kTabStop | 0x3, 100, 58, 60, 10, IDC_AUTO, u"#128", u"Auto"},
    };
    for (const Item& item : items) {
        // Every extended item starts on a DWORD boundary, and its id is a full DWORD.
        dialog.AlignToDword();
        SCOPED_TRACE("item " + std::to_string(item.id));
        EXPECT_EQ(dialog.Offset() % 4, 0u);
        EXPECT_EQ(dialog.Dword(), item.helpId) << "helpID";
        EXPECT_EQ(dialog.Dword(), item.exStyle) << "exStyle";
        EXPECT_EQ(dialog.Dword(), item.style) << "style";
        for (int16_t expected : {item.x, item.y, item.cx, item.cy})
            EXPECT_EQ(static_cast<int16_t>(dialog.Word()), expected) << "x, y, cx, cy";
        EXPECT_EQ(dialog.Dword(), item.id) << "id";
        EXPECT_EQ(dialog.NameOrOrdinal(), item.windowClass) << "windowClass";
        EXPECT_EQ(dialog.NameOrOrdinal(), item.title) << "title";
        EXPECT_EQ(dialog.Word(), 0) << "extraCount";
    }
    // The item count and the sizes must account for every byte of the resource.
    EXPECT_EQ(dialog.Offset(), dialog.Size()) << "nothing after the last item";
}

TEST_P(Resources, OlderDialogTemplateMatchesByteForByte)
{
    // Written out by hand: DLGTEMPLATE, font, one DLGITEMTEMPLATE.
    std::vector<uint8_t> expected;
    auto word = [&](uint16_t value) {
        expected.push_back(static_cast<uint8_t>(value));
        expected.push_back(static_cast<uint8_t>(value >> 8));
    };
    auto dword = [&](uint32_t value) {
        word(static_cast<uint16_t>(value));
        word(static_cast<uint16_t>(value >> 16));
    };
    auto text = [&](std::u16string value) {
        for (char16_t unit : value)
            word(unit);
        word(0);
    };
    // The older DLGTEMPLATE has no version, signature or help id, and DS_SETFONT in its style adds
    // the point size and typeface after the title.
    dword(0x80880000 | 0x00C00000 | 0x40);  // popup, border, system menu; caption; DS_SETFONT
    dword(0);                               // dwExtendedStyle
    word(1);                                // cdit
    for (uint16_t value : {0, 0, 100, 40})
        word(value);
    word(0);  // menu
    word(0);  // class
    text(u"Old");
    word(9);
    text(u"Sans");
    // The header takes 4 + 4 + 2 + 8 + 2 + 2 + 8 ("Old" and NUL) + 2 + 10 ("Sans" and NUL) = 42
    // bytes, so one padding word brings the item to offset 44.
    ASSERT_EQ(expected.size(), 42u);
    word(0);  // to the DWORD boundary
    dword(kChildVisible | kTabStop);
    dword(0);
    for (uint16_t value : {5, 5, 40, 14})
        word(value);
    // In the older item the id is a single WORD.
    word(IDC_GO);
    // 0xFFFF followed by 0x0080 gives the class as the ordinal of the predefined button class.
    word(0xFFFF);
    word(0x0080);
    text(u"Go");
    word(0);  // creation data
    EXPECT_EQ(ResourceBytes(module_, RT_DIALOG, MAKEINTRESOURCEA(IDD_OLD)), expected);
}

TEST(ModuleWithoutResources, SaysSoForEveryLookup)
{
    // A data-file load runs no DllMain, so the failing library opens. Having no resources at all,
    // it reports ERROR_RESOURCE_DATA_NOT_FOUND rather than "type not found", for strings as well.
    HMODULE module = LoadLibraryExA(kFailingLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    SetLastError(0);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(1), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    WCHAR text[4];
    EXPECT_EQ(LoadStringW(module, 1, text, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
