/*
 * Feeds a session a stream of announced data items mixed with text lines and checks where each
 * item ends up: the profile, the document's lists, the online text or the log. The small helpers
 * build the items byte by byte, and the double sends them cut into chosen pieces. The second test
 * covers an item of zero length.
 */
#include <algorithm>

#include "SessionFixture.h"
#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/ProfileKey.h"
#include "tests/TestSupport.h"

using namespace std::string_literals;

namespace {

using testsupport::Hex;

// Lowest byte first, whatever the machine's own order: 0x1001F054 becomes 54 F0 01 10.
std::string U32(DWORD v) {
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}

// The length takes a single byte, so the text must stay under 256 bytes: "napi" becomes 04
// followed by its four letters.
std::string Blob(const std::string& s) {
    return std::string(1, (char)s.size()) + s;
}

// The count covers the bytes alone and no line end follows them, so the next announcement starts
// right after the data. An empty item 327 is just "327 [0]" and a newline.
std::string Item(int code, const std::string& bytes) {
    return std::to_string(code) + " [" + std::to_string(bytes.size()) + "]\n" + bytes;
}

std::string Stored(DWORD key) {
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(key);
    return blob ? std::string(reinterpret_cast<const char*>(blob->GetData()), blob->GetLength()) : "<none>";
}

} // namespace

// Every kind of data item, back to back with lines, in one record or in small pieces, so that
// announcements, items and lines cross every boundary a read can have.
TEST_F(SessionTest, DataItemsAreStoredWhereTheyBelongHoweverTheReadsCutThem) {
    const std::string telnum = U32(CHuxDoc::PackDate(2030, 1, 2)) + Blob("0612345\\Budapest\\0699\\Videk");
    const std::string ipaddr = U32(CHuxDoc::PackDate(2030, 1, 2)) + Blob("10.1.2.3");
    const std::string vexlo = U32(0x1001F054) + U32(1) + U32(7) + Blob("H\xEDrek") + Blob("napi");
    const std::string domains = U32(2) + Blob("a.example") + Blob("b.example");
    const std::string map = U32(1) + Blob("pop.example") + Blob("10.0.0.1:110");
    // The s suffix keeps the zero bytes inside the literals, so the 320 item counts 6 bytes. The
    // 328 item holds a line shaped like a 220 reply, which must be passed over by its count of 13
    // bytes.
    const std::string stream = "297 init string\r\n" + Item(320, "FORM\0!"s) + Item(321, telnum) +
                               "295 shown\0junk\r\n"s + Item(322, ipaddr) + Item(327, "") + Item(323, vexlo) +
                               Item(324, domains) + Item(328, "xyz\n220 [no]\n") + Item(326, map) +
                               "220 [ok]\n";
    // The whole stream at once, then 7 bytes at a time, then single bytes, which splits even the
    // announcements and the numbers.
    for (size_t piece : {stream.size(), (size_t)7, (size_t)1}) {
        SCOPED_TRACE(piece);
        TearDown();
        SetUp();
        std::string actions;
        // Hex carries zero bytes and line ends through the JSON unchanged; substr shortens the
        // last piece when the stream does not divide evenly.
        for (size_t at = 0; at < stream.size(); at += piece)
            actions += std::string(actions.empty() ? "" : ", ") + "{\"raw_hex\": \"" +
                       Hex(stream.substr(at, piece)) + "\"}";
        CentralDouble server(R"({"replies": {"CHAT": [[)" + actions + "]]}}");
        ASSERT_TRUE(Run(server, 5));
        CHuxDoc& doc = Doc();
        std::vector<std::string> lines = server.Lines();
        ASSERT_EQ(4u, lines.size());
        EXPECT_EQ("ACCEPT", lines[2]); // the 220 inside the dropped item was not taken
        EXPECT_EQ("FORM\0!"s, Stored(ProfileKey::QuestionnaireForm));
        EXPECT_EQ(telnum, Stored(ProfileKey::PendingDialNumbers));
        EXPECT_EQ(ipaddr, Stored(ProfileKey::PendingServerAddress));
        EXPECT_EQ(vexlo, Stored(ProfileKey::InfoChannels));
        ASSERT_EQ(1u, doc.m_vexloList.size());
        EXPECT_EQ(CString("H\xEDrek"), doc.m_vexloList[0].m_name);
        ASSERT_EQ(2, doc.m_domains.GetSize());
        EXPECT_EQ(CString("b.example"), doc.m_domains[1]);
        ASSERT_EQ(1, doc.m_mapFrom.GetSize());
        EXPECT_EQ(CString("10.0.0.1:110"), doc.m_mapTo[0]);
        // Only the first online text is compared; it must stop at the zero byte, without "junk".
        EXPECT_EQ(std::vector<std::string>{"shown"},
                  std::vector<std::string>(m_online.begin(), m_online.begin() + 1));
        std::string log = Log();
        EXPECT_NE(std::string::npos, log.find("Skipping initstring:297 init string\r\n"));
        EXPECT_NE(std::string::npos, log.find("Warning! Nowhere to save binary data!"));
        EXPECT_NE(std::string::npos, log.find("Form received... transferred 6 bytes (binary)\r\n"));
        EXPECT_EQ(2, doc.m_transferState);
        EXPECT_TRUE(m_boxes.empty());
    }
}

TEST_F(SessionTest, AnEmptyItemIsCompleteAtItsAnnouncement) {
    // Nothing follows the announcement until the client answers: an item waiting for a byte
    // would stall both sides.
    CentralDouble server(R"({"replies": {"CHAT": [["320 [0]", "220 [ok]"]]}})");
    ASSERT_TRUE(Run(server, 5));
    EXPECT_EQ("", Stored(ProfileKey::QuestionnaireForm));
    EXPECT_EQ(4u, server.Lines().size());
    EXPECT_TRUE(m_boxes.empty());
}
