#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;

namespace pelko {

struct AppState;

// "文本文件分割器": splits a large text file into a number of parts of about
// equal size, each its own file in the source's encoding.
class TTextSplitForm : public QWidget {
  Q_OBJECT
 public:
  explicit TTextSplitForm(AppState& state, QWidget* parent = nullptr);

  // The fields as a person fills them (tests).
  void SetFile(const QString& path);
  void SetParts(const QString& parts);
  void SetFolder(const QString& folder);
  void SetPrefix(const QString& prefix);
  QString Prefix() const;
  QString SizeText() const;
  QString PartSizeText() const;
  // "开始分割"; true when every part was written.
  bool SplitClick();

 private:
  void FileChanged();
  void PartsChanged();

  AppState& state_;
  QLineEdit* file_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QLineEdit* parts_ = nullptr;
  QLabel* size_ = nullptr;
  QLabel* partSize_ = nullptr;
  qint64 fileSize_ = 0;
  int partCount_ = 5;
};

}  // namespace pelko
