// Reading database-information answers: values of their own length, walks bounded by the
// answer, damaged and truncated answers.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "MorClasses.h"

namespace {

TInfoAnswer Parse(const std::vector<Byte>& bytes) { return ParseInfoAnswer(bytes.data(), bytes.size()); }

TEST(MorClassesInfoAnswer, NumbersOfEveryLength) {
  struct Case {
    std::vector<Byte> answer;
    Int64 value;
  } cases[] = {
      {{14, 0, 0, 1}, 0},
      {{14, 1, 0, 0xFF, 1}, -1},
      {{14, 2, 0, 0x00, 0x20, 1}, 8192},
      {{14, 4, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1}, 0x7FFFFFFF},
      // Transaction numbers pass 32 bits.
      {{107, 8, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 1}, 0x0000000100000001LL},
  };
  for (const Case& c : cases) {
    const TInfoAnswer answer = Parse(c.answer);
    ASSERT_EQ(answer.Clusters.size(), 1u);
    EXPECT_EQ(InfoNumber(answer.Clusters[0]), c.value);
  }
  EXPECT_EQ(MessageOf([] { InfoNumber(Parse({14, 3, 0, 1, 2, 3}).Clusters[0]); }), u"Unsupported length");
}

TEST(MorClassesInfoAnswer, ClustersAreBoundByTheAnswer) {
  // Unknown items are stepped over by their length; the walk stops at the end marker.
  const std::vector<Byte> bytes = {200, 2, 0, 9, 9, 62, 1, 0, 3, 1, 14, 9, 9};
  const TInfoAnswer answer = Parse(bytes);
  ASSERT_EQ(answer.Clusters.size(), 2u);
  EXPECT_EQ(FindInfoCluster(answer, 62)->Value[0], 3);
  EXPECT_EQ(FindInfoCluster(answer, 14), nullptr);
  EXPECT_FALSE(answer.Truncated);
  EXPECT_TRUE(Parse({62, 1, 0, 3, 2}).Truncated);
  // A length that runs past the bytes received, or a header cut short.
  EXPECT_EQ(MessageOf([] { Parse({14, 200, 0, 1, 2}); }), u"Damaged database information answer (item 14)");
  EXPECT_EQ(MessageOf([] { Parse({14, 4}); }), u"Damaged database information answer (item 14)");
  // No end marker: the walk ends with the bytes.
  EXPECT_EQ(Parse({14, 1, 0, 7}).Clusters.size(), 1u);
}

TEST(MorClassesInfoAnswer, Lists) {
  TStringList list;
  InfoUserNames(Parse({53, 2, 0, 1, 'A', 53, 3, 0, 2, 'B', 'C', 53, 2, 0, 1, 'A', 1}), &list);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetStrings(1), u"BC");
  // A name whose count runs past its cluster.
  EXPECT_EQ(MessageOf([&] { InfoUserNames(Parse({53, 2, 0, 5, 'A', 1}), &list); }),
            u"Damaged database information answer (item 53)");

  // Active transactions, each of its own length.
  InfoActiveTransactions(Parse({109, 4, 0, 7, 0, 0, 0, 109, 8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}), &list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetStrings(0), u"7");
  EXPECT_EQ(list.GetStrings(1), u"4294967296");

  // Operation counts: whole 6-byte entries.
  InfoOperationCounts(Parse({25, 13, 0, 128, 0, 5, 0, 0, 0, 129, 0, 1, 0, 0, 0, 99, 1}), 25, &list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetStrings(0), u"128=5");
  EXPECT_EQ(list.GetStrings(1), u"129=1");
}

TEST(MorClassesInfoAnswer, DatabaseIdAndTexts) {
  const std::vector<Byte> bytes = {4, 10, 0, 4, 4, '/', 'd', 'b', 'x', 3, 'h', 'o', 's', 1};
  const TInfoAnswer answer = Parse(bytes);
  bool remote = false;
  String file, site;
  InfoDatabaseId(answer.Clusters[0], remote, file, site);
  EXPECT_TRUE(remote);
  EXPECT_EQ(file, u"/dbx");
  EXPECT_EQ(site, u"hos");
  // A site name cut off by the cluster's end is damage, not a read past it.
  EXPECT_THROW(InfoDatabaseId(Parse({4, 4, 0, 2, 1, 'x', 9, 1}).Clusters[0], remote, file, site), Exception);
  // A version answer: a count of texts, then the first text.
  EXPECT_EQ(InfoCountedText(Parse({12, 5, 0, 1, 3, 'V', '3', '0'}).Clusters[0], 1), u"V30");
  EXPECT_EQ(InfoCountedText(Parse({12, 0, 0}).Clusters[0], 1), u"");
}

}  // namespace
