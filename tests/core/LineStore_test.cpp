#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "core/LineStore.h"

namespace pelko {
namespace {

QString RandomLine(QRandomGenerator& rng) {
  static const char16_t kChars[] = u"ab 中文\u3000";
  QString s;
  const int n = int(rng.bounded(6));  // empty lines included
  for (int i = 0; i < n; ++i) s += QChar(kChars[rng.bounded(int(std::size(kChars)) - 1)]);
  return s;
}

QStringList RandomLines(QRandomGenerator& rng, int max) {
  QStringList out;
  const int n = int(rng.bounded(max + 1));
  for (int i = 0; i < n; ++i) out.append(RandomLine(rng));
  return out;
}

// Every editing operation against a plain string list doing the same: the
// offsets after a change in the middle must follow the moved text.
TEST(LineStore, EditsAgreeWithAStringList) {
  QRandomGenerator rng(12345);
  LineStore store;
  QStringList model;
  for (int step = 0; step < 3000; ++step) {
    const qsizetype n = model.size();
    const int at = int(rng.bounded(int(n) + 1));
    switch (rng.bounded(9)) {
      case 0: {
        const QString l = RandomLine(rng);
        store.append(l);
        model.append(l);
        break;
      }
      case 1: {
        const QStringList ls = RandomLines(rng, 4);
        store.append(ls);
        model.append(ls);
        break;
      }
      case 2: {
        const QString l = RandomLine(rng);
        store.insert(at, l);
        model.insert(at, l);
        break;
      }
      case 3: {
        const int count = int(rng.bounded(int(n - at) + 1));
        const QStringList ls = RandomLines(rng, 4);
        store.replace(at, count, ls);
        model.remove(at, count);
        for (int i = 0; i < ls.size(); ++i) model.insert(at + i, ls[i]);
        break;
      }
      case 4:
        if (at < n) {
          const QString l = RandomLine(rng);
          store.replace(at, l);
          model[at] = l;
        }
        break;
      case 5: {
        const int count = int(rng.bounded(int(n - at) + 1));
        store.remove(at, count);
        model.remove(at, count);
        break;
      }
      case 6: {
        const int size = int(rng.bounded(int(n) + 4));
        store.resize(size);
        model.resize(size);
        break;
      }
      case 7: {
        // A line of the store itself appended to it.
        if (n > 0) {
          store.append(store[at % n]);
          model.append(model[at % n]);
        }
        break;
      }
      case 8: {
        const int count = int(rng.bounded(int(n - at) + 2)) - 1;  // -1: to the end
        LineStore part = store.mid(at, count);
        part.append(store.mid(0, 2));
        store = part;
        model = model.mid(at, count) + model.mid(0, 2);
        break;
      }
    }
    ASSERT_EQ(store.size(), model.size()) << "step " << step;
    ASSERT_EQ(store.toStringList(), model) << "step " << step;
  }
}

TEST(LineStore, ViewsAndCopies) {
  LineStore a(QStringList{"第一", "", "third"});
  EXPECT_EQ(a[0], u"第一");
  EXPECT_TRUE(a[1].isEmpty());
  EXPECT_EQ(a.last(), u"third");
  EXPECT_EQ(a.textSize(), 7);
  QStringList seen;
  for (QStringView v : a) seen.append(v.toString());
  EXPECT_EQ(seen, a.toStringList());

  // A copy is independent of later changes to the original.
  const LineStore b = a;
  a.replace(0, u"x");
  a.append(QStringLiteral("more"));
  EXPECT_EQ(b.toStringList(), QStringList({"第一", "", "third"}));
  EXPECT_EQ(a.toStringList(), QStringList({"x", "", "third", "more"}));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(b == LineStore(b.toStringList()));

  // Out-of-range edits are clamped, never written past the end.
  a.replace(10, u"y");
  a.remove(3, 100);
  a.insert(-5, QStringLiteral("first"));
  EXPECT_EQ(a.toStringList(), QStringList({"first", "x", "", "third"}));
}

// A store grown by batches to the size of a big book (where its buffers ask
// for huge pages as they move) keeps every line, and a copy taken midway
// stays as it was.
TEST(LineStore, BigStoreGrownByBatchesKeepsEveryLine) {
  LineStore store;
  LineStore midway;
  const int kBatches = 6000;
  for (int b = 0; b < kBatches; ++b) {
    LineStore batch;
    for (int i = 0; i < 20; ++i) batch.append(QStringLiteral("第%1批第%2行，一些正文").arg(b).arg(i));
    store.append(batch);
    if (b == kBatches / 2) midway = store;
  }
  ASSERT_EQ(store.size(), kBatches * 20);
  EXPECT_GT(store.textSize() * 2, qsizetype(2) << 20);
  for (int b = 0; b < kBatches; b += 997)
    for (int i = 0; i < 20; i += 7)
      EXPECT_EQ(store[b * 20 + i], QStringLiteral("第%1批第%2行，一些正文").arg(b).arg(i)) << b << " " << i;
  EXPECT_EQ(store.last(), QStringLiteral("第%1批第19行，一些正文").arg(kBatches - 1));
  EXPECT_EQ(midway.size(), (kBatches / 2 + 1) * 20);
  EXPECT_EQ(midway.last(), QStringLiteral("第%1批第19行，一些正文").arg(kBatches / 2));
}

}  // namespace
}  // namespace pelko
