// The new-book wizard and the text splitter window, driven as a person
// would drive them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "core/ui/NewBookWizard.h"
#include "core/ui/TextSplitForm.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"

namespace pelko {
namespace {

// The hooks stand in for the file dialogs: chooseCover returns a saved 40x60 image, and openBody
// records the kind asked for and reports opens.
TEST(NewBookWizard, StepsCoverAndBody) {
  QTemporaryDir dir;
  const QString picture = dir.filePath("cover.png");
  QImage(40, 60, QImage::Format_RGB32).save(picture);
  bool opens = false;
  TNewBookWizard::Kind asked = TNewBookWizard::kTextBook;
  TNewBookWizard::Hooks hooks;
  hooks.chooseCover = [&] { return picture; };
  hooks.openBody = [&](TNewBookWizard::Kind k) { return asked = k, opens; };
  TNewBookWizard w(hooks);

  QStringList steps;
  for (int id : w.pageIds()) steps.append(w.page(id)->objectName());
  EXPECT_EQ(steps, QStringList({"ChooseBookType", "ChooseCover", "OpenBodyFile", "BeginRead"}));
  EXPECT_EQ(w.kind(), TNewBookWizard::kTextBook);

  auto* body = w.findChild<QPushButton*>("BodyButton");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->text(), "打开一个文本文件");
  // Checking the second radio button switches the kind to photo album, and the body button's
  // caption follows it.
  w.findChildren<QRadioButton*>().at(1)->setChecked(true);
  EXPECT_EQ(w.kind(), TNewBookWizard::kPhotoAlbum);
  EXPECT_EQ(body->text(), "打开若干图像文件");

  EXPECT_TRUE(w.cover().isNull());
  w.ChooseCoverClick();
  // The cover is loaded from the chosen file, so its size is the image's 40x60.
  EXPECT_EQ(w.cover().size(), QSize(40, 60));

  // A body that failed to open is still missing; one that opened is not.
  w.OpenBodyClick();
  EXPECT_TRUE(w.bodyMissing());
  EXPECT_EQ(asked, TNewBookWizard::kPhotoAlbum);
  opens = true;
  w.OpenBodyClick();
  EXPECT_FALSE(w.bodyMissing());
}

// A 3 MiB file shows as 3.00M; the default part label 614.40K is 3072K divided by 5, and with 3
// parts it becomes 1.00M.
TEST(TextSplitForm, FileAndPartsFillTheLabels) {
  QTemporaryDir dir;
  const QString file = test::WriteFile(dir, "长篇.txt", QByteArray(3 << 20, 'a'));
  AppState state;
  TTextSplitForm form(state);
  form.SetFile(file);
  // Here the prefix is the file's base name followed by an underscore.
  EXPECT_EQ(form.Prefix(), "长篇_");
  EXPECT_EQ(form.SizeText(), "原始文件大小：3.00M");
  EXPECT_EQ(form.PartSizeText(), "份，每份大小：614.40K");
  form.SetParts("3");
  EXPECT_EQ(form.PartSizeText(), "份，每份大小：1.00M");
  form.SetParts("x");  // not a number: the label stays
  EXPECT_EQ(form.PartSizeText(), "份，每份大小：1.00M");
}

}  // namespace
}  // namespace pelko
