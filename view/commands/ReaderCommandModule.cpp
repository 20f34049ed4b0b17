/*
 * Assembles every reader command module in the order the window registers them, and describes the
 * context menu as command names per submenu plus each submenu's title. A placeholder module, first
 * in that order, registers disabled actions for commands still to come. A later module calling
 * AddAction with one of those names takes over the placeholder's menu slot and default key.
 * Modules can append further names to a submenu with AddToMenu.
 */
#include "view/commands/ReaderCommandModule.h"

#include <QAction>

namespace pelko {

// The modules shown keep their class in an unnamed namespace, so a factory like these is the only
// way this list reaches them.
std::unique_ptr<ReaderCommandModule> MakePlaceholderCommands();
std::unique_ptr<ReaderCommandModule> MakeNavigationCommands();
std::unique_ptr<ReaderCommandModule> MakePaperAndFontCommands();
std::unique_ptr<ReaderCommandModule> MakeEditingCommands();
std::unique_ptr<ReaderCommandModule> MakeContentsCommands();
std::unique_ptr<ReaderCommandModule> MakeExportCommands();
std::unique_ptr<ReaderCommandModule> MakeBookInfoCommands();
std::unique_ptr<ReaderCommandModule> MakeClockCommands();
std::unique_ptr<ReaderCommandModule> MakeProxyCommands();
std::unique_ptr<ReaderCommandModule> MakeBookMakingCommands();
std::unique_ptr<ReaderCommandModule> MakeSearchCommands();
std::unique_ptr<ReaderCommandModule> MakeBookmarkCommands();
std::unique_ptr<ReaderCommandModule> MakePrintCommands();
std::unique_ptr<ReaderCommandModule> MakeReadAloudCommands();
std::unique_ptr<ReaderCommandModule> MakePictureCommands();
std::unique_ptr<ReaderCommandModule> MakeMusicCommands();
std::unique_ptr<ReaderCommandModule> MakeVideoCommands();
std::unique_ptr<ReaderCommandModule> MakeDictionaryCommands();
std::unique_ptr<ReaderCommandModule> MakeMongolInputCommands();
std::unique_ptr<ReaderCommandModule> MakeWebBookCommands();

// Modules register in the order they are pushed here, so names appended with AddToMenu reach the
// end of a menu in this order too.
std::vector<std::unique_ptr<ReaderCommandModule>> MakeReaderCommandModules() {
  std::vector<std::unique_ptr<ReaderCommandModule>> modules;
  // The placeholders come first so that a feature module can take them over.
  modules.push_back(MakePlaceholderCommands());
  modules.push_back(MakeNavigationCommands());
  modules.push_back(MakePaperAndFontCommands());
  modules.push_back(MakeEditingCommands());
  modules.push_back(MakeContentsCommands());
  modules.push_back(MakeExportCommands());
  modules.push_back(MakeBookInfoCommands());
  modules.push_back(MakeClockCommands());
  modules.push_back(MakeProxyCommands());
  modules.push_back(MakeBookMakingCommands());
  modules.push_back(MakeSearchCommands());
  modules.push_back(MakeBookmarkCommands());
  // Print, ReadAloud and Picture come after the placeholders named Print, ReadAloud and SlideShow,
  // so each of them takes its placeholder over.
  modules.push_back(MakePrintCommands());
  modules.push_back(MakeReadAloudCommands());
  modules.push_back(MakePictureCommands());
  modules.push_back(MakeMusicCommands());
  modules.push_back(MakeVideoCommands());
  modules.push_back(MakeDictionaryCommands());
  modules.push_back(MakeMongolInputCommands());
  modules.push_back(MakeWebBookCommands());
  return modules;
}

QStringList ReaderMenuLayout(ReaderMenu menu) {
  switch (menu) {
    case ReaderMenu::Top:
      // The Top menu ends with a separator after its page-navigation commands.
      return {"NextPage", "PrevPage", "Next10Page", "Prev10Page", "FirstPage", "LastPage", "GotoPage", ""};
    case ReaderMenu::Display:
      return {"FullScreenMode", "WindowMode", "SimpleMode", "", "SwitchPageMode", "TopDownMode", "",
              "EnlargePaper", "ShrinkPaper", "MaximizePaper", "RestorePaperSize", "", "IncFont", "DecFont",
              "ChangeFont", "AntiAliasedFont", "", "HSpace", "VSpace", "Margin", "", "Page_Animation", "FlipSound",
              "ShowTime", "", "ChoosePaper", "ChooseWallpaper", "RestorePaper", "RestoreWallpaper"};
    case ReaderMenu::MiddleLine: return {"NoMiddleLine", "DrawMiddleLine", "ShadowMiddleLine"};
    case ReaderMenu::InterlineRule: return {"NoLine", "DottedLine", "SolidLine"};
    case ReaderMenu::Edit:
      return {"EditMode", "Copy", "Paste", "", "Reparagraph", "DeleteBlankLines", "AutoIndent", "",
              "InsertTextItem", "DeleteTextItem", "", "PickCover", "InsertPicture", "InsertVideoAddress",
              "DeletePicture", "MakePhotoAlbum", "RotatePicture", "RotateAllPictures", "MoveCaptionsEarlier",
              "MoveCaptionsLater", "", "AutoContents", "ManualContents"};
    case ReaderMenu::Tools:
      // SlideShow, Print, ReadAloud and the other placeholder names already have their place here,
      // before any name a module appends.
      return {"TraditionalDisplay", "", "Search", "ReadAloud", "Dictionary", "Bookmarks", "SlideShow", "SlideInterval", "Print", "",
              "BookInfo", "Password", "SSaverBook", "Upload", "CheckUpdate", "CloseSession", "", "Alarm",
              "Shortcuts", "Settings"};
    case ReaderMenu::Export: return {"ExportEpub", "ExportExe"};
    case ReaderMenu::Bottom: return {"", "OpenBook", "SaveBook", "MinimizeBook", "Exit"};
  }
  // This return is reached only for a value outside the enum's named members, and the result is an
  // empty menu.
  return {};
}

const char* ReaderMenuTitle(ReaderMenu menu) {
  switch (menu) {
    case ReaderMenu::Display: return "显示";
    case ReaderMenu::MiddleLine: return "中线";
    case ReaderMenu::InterlineRule: return "行线";
    case ReaderMenu::Edit: return "编辑";
    case ReaderMenu::Tools: return "工具";
    case ReaderMenu::Export: return "导出";
    // Top, Bottom and any other value get an empty title.
    default: return "";
  }
}

namespace {

// Commands of features still to come, shown disabled in their menus until
// their module takes them over.
class PlaceholderCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    using K = QKeySequence;
    // Each entry holds the name, caption key and default shortcut of a command still to come; K()
    // means no default shortcut.
    const struct {
      const char* name;
      const char* caption;
      QKeySequence key;
    } later[] = {
        {"Search", "查找", K(Qt::CTRL | Qt::Key_S)},      {"ReadAloud", "开始朗读", K(Qt::CTRL | Qt::Key_R)},
        {"Dictionary", "词典", K(Qt::CTRL | Qt::Key_D)},  {"Upload", "上传", K(Qt::CTRL | Qt::Key_U)},
        {"CheckUpdate", "检查更新", K(Qt::Key_F8)},       {"SlideShow", "幻灯片", K(Qt::Key_F5)},
        {"Bookmarks", "书签", K()},                       {"Print", "打印", K()},
        {"CloseSession", "断线重连", K()},
    };
    // The null fn keeps each command disabled, while its name, caption and key stay in place for
    // the module that takes it over.
    for (const auto& c : later) ctx.AddAction(QString::fromLatin1(c.name), c.caption, c.key, nullptr);
  }
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakePlaceholderCommands() { return std::make_unique<PlaceholderCommands>(); }

}  // namespace pelko
