#include <QAbstractTableModel>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QActionGroup>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QShowEvent>
#include <QRandomGenerator>
#include <QToolTip>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "framework/Data.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "windows/grid/WindowHelpers.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/gridui/Printing.h"
#include "windows/gridui/QtWindowHelpers.h"

namespace xqel::windows {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }
QColor Rgb(unsigned v) { return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }
// A cell's or title's font: the table's, in bold; none (the view's own) where not bold.
QVariant BoldFont(const QFont& base, bool bold) {
  if (!bold) return {};
  QFont f = base;
  f.setBold(true);
  return f;
}

// The result rows as the table view shows them: the model's visible columns.
class TResultTableModel : public QAbstractTableModel {
 public:
  explicit TResultTableModel(TGridModel& m) : m_(m) { Refresh(); }
  // The grid's font: a bold cell or title is this font made bold, so every
  // text follows the grid's font (and its zoom).
  void SetFont(const QFont& f) { font_ = f; }
  void Refresh() {
    beginResetModel();
    fields_.clear();
    for (const auto& c : m_.Columns())
      if (c.Visible) fields_.push_back(c.Field);
    endResetModel();
  }
  const std::string& FieldAt(int column) const { return fields_.at(static_cast<std::size_t>(column)); }
  int ColumnOf(const std::string& field) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (IEquals(fields_[i], field)) return static_cast<int>(i);
    return -1;
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_.RowCount());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    auto row = static_cast<std::size_t>(index.row());
    const std::string& field = FieldAt(index.column());
    switch (role) {
      case Qt::DisplayRole: return Q(m_.DisplayValue(row, field));
      case Qt::DecorationRole:
        if (field == "F36" && m_.FavouritesView()) return QApplication::style()->standardIcon(QStyle::SP_TrashIcon);
        return {};
      case Qt::TextAlignmentRole: {
        const TGridColumn* c = m_.Column(field);
        if (c && c->RightAligned) return int(Qt::AlignRight | Qt::AlignVCenter);
        if (c && c->Centred) return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
      }
      case Qt::BackgroundRole:
      case Qt::ForegroundRole:
      case Qt::FontRole: {
        auto colours = m_.CellColours(row, field);
        if (!colours) return {};
        if (role == Qt::BackgroundRole) return Rgb(colours->Background);
        if (role == Qt::ForegroundRole) return Rgb(colours->Font);
        return BoldFont(font_, colours->Bold);
      }
      default: return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const std::string& field = FieldAt(section);
    if (role == Qt::DisplayRole) {
      const TGridColumn* c = m_.Column(field);
      return c ? Q(c->Label) : Q(field);
    }
    if (role == Qt::FontRole) {
      return BoldFont(font_, TGridModel::IsSortColumn(field, m_.IndexName()) && field != "F36");
    }
    return {};
  }

 private:
  TGridModel& m_;
  std::vector<std::string> fields_;
  QFont font_;
};

// The final selection's shown fields.
class TFinalTableModel : public QAbstractTableModel {
 public:
  explicit TFinalTableModel(TGridModel& m) : m_(m) {
    for (const char* f : {"F1", "F18", "F21", "F2", "F3"})
      if (m_.Final().FieldExists(f)) fields_.push_back(f);
  }
  void SetFont(const QFont& f) { font_ = f; }
  void Refresh() {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(m_.Final().RecordCount());
  }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(fields_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const std::string& field = fields_[static_cast<std::size_t>(index.column())];
    if (role == Qt::FontRole) {
      // The sort column in bold.
      return BoldFont(font_, IEquals(field, m_.FinalSortField()));
    }
    if (role != Qt::DisplayRole) return {};
    int i = m_.Final().FieldIndex(field);
    return Q(m_.Final().Rows()[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(i)].AsString());
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    std::string f = fields_.at(static_cast<std::size_t>(section));
    if (role == Qt::FontRole) {
      return BoldFont(font_, IEquals(f, m_.FinalSortField()));
    }
    if (role != Qt::DisplayRole) return {};
    if (f == "F1") return Q(m_.Text("~120_Orvex_Part_No_"));
    if (f == "F18") return Q(m_.Program(6));
    if (f == "F21") return Q(m_.Program(8));
    if (f == "F2") return Q(m_.Program(1));
    return Q(m_.Program(2));
  }
  const std::vector<std::string>& Fields() const { return fields_; }
  int ColumnOf(const std::string& field) const {
    auto it = std::find(fields_.begin(), fields_.end(), field);
    return it == fields_.end() ? -1 : static_cast<int>(it - fields_.begin());
  }
  // A shown field's display width in characters.
  static int DisplayWidth(const std::string& field) {
    if (field == "F1") return 14;
    if (field == "F18") return 35;
    if (field == "F21") return 4;
    if (field == "F2") return 24;
    return 25;
  }

 private:
  TGridModel& m_;
  std::vector<std::string> fields_;
  QFont font_;
};

// The result grid: the keys that move the current row (arrows, pages, Home,
// End, with Ctrl or without) move it through the window's model, which takes
// the selection along (TGridModel::MoveCurrentByKey); Home and End go to the
// first and the last row, never to another column.
class TGridView : public QTableView {
 public:
  using QTableView::QTableView;
  std::function<void(TGridModel::EMoveKey, bool shift)> MoveByKey;
  // Runs the view's own handling of a key or a mouse press, which may move
  // the current row and then the selection, as one act of the user's.
  std::function<void(const std::function<void()>& handling)> AsOneAct;
  // The rows one page key moves: the rows the grid shows at once.
  std::size_t PageRows() const {
    const int row = std::max(1, verticalHeader()->defaultSectionSize());
    return static_cast<std::size_t>(std::max(1, viewport()->height() / row - 1));
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    using Key = TGridModel::EMoveKey;
    std::optional<Key> key;
    switch (e->key()) {
      case Qt::Key_Up: key = Key::Up; break;
      case Qt::Key_Down: key = Key::Down; break;
      case Qt::Key_PageUp: key = Key::PageUp; break;
      case Qt::Key_PageDown: key = Key::PageDown; break;
      case Qt::Key_Home: key = Key::Home; break;
      case Qt::Key_End: key = Key::End; break;
      default: break;
    }
    if (!key || !MoveByKey || (e->modifiers() & Qt::AltModifier)) {
      OneAct([&] { QTableView::keyPressEvent(e); });
      return;
    }
    MoveByKey(*key, e->modifiers() & Qt::ShiftModifier);
    e->accept();
  }
  void mousePressEvent(QMouseEvent* e) override {
    OneAct([&] { QTableView::mousePressEvent(e); });
  }

 private:
  void OneAct(const std::function<void()>& handling) {
    if (AsOneAct) AsOneAct(handling);
    else handling();
  }
};

// Sizes at 100 %: grid rows, the header's picture, the search field.
constexpr int kRowHeight = 20, kImageWidth = 180, kImageHeight = 150, kSearchWidth = 220;
// Where a control keeps its font and icon size at 100 %.
constexpr const char* kBaseFont = "xqelBaseFont";
constexpr const char* kBaseIconSize = "xqelBaseIconSize";

class TGridDialog : public QDialog, public IGridWindow, public IGridWindowDriver {
 public:
  TGridDialog(std::shared_ptr<TGridModel> model, TxQELService* /*caller*/)
      : model_(std::move(model)), table_(*model_), final_(*model_) {
    const auto& s = model_->Settings();
    setWindowTitle(Q(model_->Program(29)));
    setStyleSheet("QDialog { background: white; }" + HintStyleSheet());
    // Everything inside a scroll area that shows its bars only where the
    // window is smaller than what it holds (a large zoom on a small screen):
    // no control is ever squeezed below its size, so no text is drawn over
    // another.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("WindowScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    body->setObjectName("WindowBody");
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* root = new QVBoxLayout(body);

    labelType_ = new QLabel(this);
    QFont big = labelType_->font();
    big.setBold(true);
    big.setPointSize(17);
    labelType_->setFont(big);
    labelType_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(labelType_);

    // The header: texts at the left, the picture at the right.
    auto* top = new QWidget(this);
    auto* topLayout = new QHBoxLayout(top);
    auto* caption = new QVBoxLayout();
    labelDesignation_ = new QLabel(top);
    QFont bold = labelDesignation_->font();
    bold.setBold(true);
    labelDesignation_->setFont(bold);
    labelDesignation_->setWordWrap(true);
    labelBTX_ = new QLabel(top);
    labelBTX_->setWordWrap(true);
    // The small symbol directly below the BTX text.
    imageSym_ = new QLabel(top);
    imageSym_->setObjectName("ImageSym");
    labelSTX_ = new QLabel(top);
    labelSTX_->setWordWrap(true);
    labelSTX_->setStyleSheet("color: #0091DC;");
    labelTopFeatures_ = new QLabel(top);
    // Names and values in two columns, which stay aligned at every zoom (a
    // tab's stop would not grow with the font).
    labelTopFeatures_->setTextFormat(Qt::RichText);
    for (auto* l : {labelDesignation_, labelBTX_, imageSym_, labelSTX_, labelTopFeatures_}) {
      if (l != imageSym_) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
      caption->addWidget(l);
    }
    labelType_->setObjectName("LabelType");
    labelDesignation_->setObjectName("LabelDesignation");
    labelBTX_->setObjectName("LabelBTX");
    labelSTX_->setObjectName("LabelSTX");
    labelTopFeatures_->setObjectName("LabelTopFeatures");
    caption->addStretch();
    topLayout->addLayout(caption, 1);
    image_ = new QLabel(top);
    image_->setObjectName("Image");
    image_->setFixedSize(kImageWidth, kImageHeight);
    image_->setAlignment(Qt::AlignCenter);
    topLayout->addWidget(image_);

    // The grid with its search field and, in direct search, the button column.
    auto* main = new QWidget(this);
    auto* mainLayout = new QHBoxLayout(main);
    auto* gridColumn = new QVBoxLayout();
    search_ = new QLineEdit(main);
    search_->setObjectName("SearchFieldEdit");
    search_->setMaximumWidth(kSearchWidth);
    // The search field with its column menu at the right.
    auto* searchRow = new QHBoxLayout();
    searchRow->addWidget(search_);
    searchMenuButton_ = new QToolButton(main);
    searchMenuButton_->setObjectName("SearchField_ExplorerButton");
    searchMenuButton_->setArrowType(Qt::DownArrow);
    searchMenuButton_->setPopupMode(QToolButton::InstantPopup);
    searchMenu_ = new QMenu(searchMenuButton_);
    searchMenuButton_->setMenu(searchMenu_);
    connect(searchMenu_, &QMenu::aboutToShow, this, [this] { BuildSearchMenu(); });
    searchRow->addWidget(searchMenuButton_);
    searchRow->addStretch();
    gridColumn->addLayout(searchRow);
    grid_ = new TGridView(main);
    grid_->setObjectName("DBGrid");
    grid_->setModel(&table_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(model_->MultiSelect() ? QAbstractItemView::MultiSelection
                                                  : QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid_->horizontalHeader()->setSectionsMovable(true);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->setToolTip(Q(model_->Program(12) + "\n" + model_->Program(13)));
    // Enter in the grid or the search field orders (on its release); the
    // keys that move the current row take the selection along.
    grid_->installEventFilter(this);
    search_->installEventFilter(this);
    grid_->MoveByKey = [this](TGridModel::EMoveKey key, bool shift) {
      if (model_->RowCount() == 0) return;
      Guard([&] {
        model_->MoveCurrentByKey(key, shift, grid_->PageRows());
        ShowCurrentRow();
        SyncSelection();
        if (model_->Value(model_->Current(), "F1") != shownPart_) search_->clear();
        UpdateHeader();
        UpdateButtons();
        UpdateActionButtons();
      });
    };
    grid_->AsOneAct = [this](const std::function<void()>& handling) { AsOneAct(handling); };
    // Tab goes from control to control, never from cell to cell.
    grid_->setTabKeyNavigation(false);
    gridColumn->addWidget(grid_);
    mainLayout->addLayout(gridColumn, 1);
    auto* right = new QWidget(main);
    auto* rightLayout = new QVBoxLayout(right);
    // The actions' buttons; the link button exists when a link table was loaded.
    for (auto [action, text, name] : std::initializer_list<std::tuple<const char*, int, const char*>>{
             {"Configure", 37, "BtnConfigure"}, {"Basket", 38, "BtnAddToShop"}, {"ShowOnline", 56, "BtnShowOnline"},
             {"Cad", 31, "Btn2D3D"}, {"Accessories", 33, "BtnAcc"}, {"Documentation", 35, "BtnDocumentation"},
             {"DataSheet", 34, "BtnSMV"}, {"Photo", 32, "BtnPhoto"}, {"Compare", 36, "BtnCompare"},
             {"UserLink", 0, "BtnUserLink"}}) {
      if (text == 0 && !model_->UserLinksLoaded()) continue;
      auto* b = new QPushButton(Q(text ? model_->Program(text) : model_->UserLinkCaption()), right);
      b->setObjectName(name);
      connect(b, &QPushButton::clicked, this, [this, a = std::string(action)] { RunAction(a); });
      rightLayout->addWidget(b);
      actionButtons_[action] = b;
    }
    // The current part's colour groups; a click shows the legend.
    for (auto** panel : {&groupSpecial_, &groupNormal_}) {
      *panel = new QLabel(right);
      (*panel)->setObjectName(panel == &groupSpecial_ ? "Pnl_GroupSpecial1" : "Pnl_GroupNormal1");
      (*panel)->setWordWrap(true);
      (*panel)->setVisible(false);
      (*panel)->installEventFilter(this);
      rightLayout->addWidget(*panel);
    }
    rightLayout->addStretch();
    right->setVisible(s.UserMode == "2");
    mainLayout->addWidget(right);

    // The final selection.
    bottom_ = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom_);
    auto* takeRow = new QHBoxLayout();
    takeRow->addStretch();
    takeRow->addWidget(new QLabel(Q(model_->Program(29)), bottom_));
    btnOrder_ = new QPushButton(Q(model_->Program(30)), bottom_);
    btnOrder_->setObjectName("BtnOrder");
    takeRow->addWidget(btnOrder_);
    takeRow->addStretch();
    // The favourites: the view of the stored ones, back to the result, and adding the selected parts.
    btnFavourites_ = new QPushButton(Q(model_->Program(50)), bottom_);
    btnFavourites_->setObjectName("ButtonFavoritesShow");
    btnResult_ = new QPushButton(Q(s.ResultCaption), bottom_);
    btnResult_->setObjectName("ButtonResultShow");
    btnFavouritesAdd_ = new QPushButton(Q("+ " + model_->Program(50)), bottom_);
    btnFavouritesAdd_->setObjectName("LabelFavoritesAdd");
    for (auto* b : {btnFavourites_, btnResult_, btnFavouritesAdd_}) {
      b->setVisible(model_->HasField("F35"));
      takeRow->addWidget(b);
    }
    bottomLayout->addLayout(takeRow);
    auto* finalRow = new QHBoxLayout();
    auto* finalButtons = new QVBoxLayout();
    btnFinalEdit_ = new QPushButton(Q(model_->Program(27)), bottom_);
    btnFinalDelete_ = new QPushButton(Q(model_->Program(28)), bottom_);
    btnFinalEdit_->setVisible(s.WithOrderDialog == "1");
    finalButtons->addWidget(btnFinalEdit_);
    finalButtons->addWidget(btnFinalDelete_);
    finalButtons->addStretch();
    finalRow->addLayout(finalButtons);
    finalGrid_ = new QTableView(bottom_);
    finalGrid_->setModel(&final_);
    finalGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    finalGrid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    finalGrid_->setObjectName("FinalGrid");
    finalGrid_->setTabKeyNavigation(false);
    finalGrid_->setToolTip(Q(model_->Program(13)));
    finalRow->addWidget(finalGrid_, 1);
    bottomLayout->addLayout(finalRow);
    bottom_->setVisible(s.UserMode == "0");

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(main);
    split->addWidget(bottom_);
    split->setStyleSheet("QSplitter::handle { background: #DCEBF6; }");
    platform::Registry reg;
    // The heights at 100 %: the stored ones (within their limits) until the
    // user drags a splitter; the grid takes what the window gains or loses.
    topHeight_ = TDraggedPanelSize(std::clamp(static_cast<double>(reg.ReadInteger(
                                                  GridWindowRegistryKey(), PanelHeightValueName("PanelTop", s.UserMode), 214)),
                                              150.0, 425.0));
    bottomHeight_ = TDraggedPanelSize(ClampFinalHeight(static_cast<int>(
        reg.ReadInteger(GridWindowRegistryKey(), PanelHeightValueName("PanelBottom", s.UserMode), 164))));
    split_ = split;
    top_ = top;
    main_ = main;
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    ApplyPanelLimits(1.0);
    topHeight_.Follow(split, 0, [this] { return appliedScale_; }, [this] { return !applyingHeights_; });
    bottomHeight_.Follow(split, 2, [this] { return appliedScale_; },
                         [this] { return !applyingHeights_ && bottom_->isVisible(); });
    for (int i = 0; i < split->count(); ++i) split->setCollapsible(i, false);
    for (int i = 1; i < split->count(); ++i) split->handle(i)->setToolTip(Q(model_->Program(14)));
    root->addWidget(split, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btnOk_ = new QPushButton(Q(model_->Program(39)), this);
    btnCancel_ = new QPushButton(Q(model_->Program(40)), this);
    btnOk_->setObjectName("BtnOk");
    btnCancel_->setObjectName("BtnCancel");
    btnHelp_ = new QPushButton(Q(model_->Program(41)), this);
    btnHelp_->setObjectName("BtnHelp");
    btnHelp_->setVisible(s.HelpOpt != "0");
    btnHelp_->setEnabled(model_->HelpEnabled());
    for (auto* b : {btnOk_, btnCancel_, btnHelp_}) buttons->addWidget(b);
    buttons->addStretch();
    root->addLayout(buttons);
    if (s.UserMode == "2") {
      btnOk_->setVisible(false);
      btnCancel_->setVisible(false);
      btnHelp_->setVisible(false);
    }

    // Within the screen, at least 650 x 580.
    setMinimumSize(650, 580);
    setMaximumSize(ScreenLimit());
    resize(QSize(900, 700).boundedTo(maximumSize()));
    unscaledSize_ = QSizeF(size());
    scaledSize_ = size();
    table_.SetFont(grid_->font());
    final_.SetFont(finalGrid_->font());

    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int logical) { ClickTitle(table_.FieldAt(logical)); });
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur, const QModelIndex&) {
              if (syncing_ || !cur.isValid()) return;
              Guard([&] {
                model_->SetCurrent(static_cast<std::size_t>(cur.row()));
                // The search text belongs to the row the type-ahead found.
                if (model_->Value(model_->Current(), "F1") != shownPart_) search_->clear();
                UpdateHeader();
              });
            });
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& on, const QItemSelection& off) { OnSelectionChanged(on, off); });
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { OnSearch(S(t)); });
    connect(btnOrder_, &QPushButton::clicked, this, [this] { StartOrderRun(false); });
    connect(btnFavourites_, &QPushButton::clicked, this, [this] { RunAction("Favourites"); });
    connect(btnResult_, &QPushButton::clicked, this, [this] { RunAction("Result"); });
    connect(btnFavouritesAdd_, &QPushButton::clicked, this, [this] { StartOrderRun(true); });
    // The trash can of a favourite row deletes it.
    connect(grid_, &QTableView::pressed, this, [this](const QModelIndex& i) {
      if (!i.isValid() || !model_->FavouritesView() || table_.FieldAt(i.column()) != "F36") return;
      Guard([&] {
        model_->SetCurrent(static_cast<std::size_t>(i.row()));
        RunAction("FavouritesDeleteOne");
      });
    });
    connect(btnFinalDelete_, &QPushButton::clicked, this, [this] {
      auto idx = finalGrid_->currentIndex();
      model_->DeleteFinalRow(idx.isValid() ? static_cast<std::size_t>(idx.row()) : 0);
      final_.Refresh();
      UpdateButtons();
    });
    connect(btnFinalEdit_, &QPushButton::clicked, this, [this] { RunAction("FinalEdit"); });
    connect(finalGrid_, &QTableView::doubleClicked, this, [this] {
      if (btnFinalEdit_->isVisible() && btnFinalEdit_->isEnabled()) RunAction("FinalEdit");
    });
    connect(finalGrid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
      if (c >= 0 && c < static_cast<int>(final_.Fields().size())) {
        model_->FinalTitleClick(final_.Fields()[static_cast<std::size_t>(c)]);
        final_.Refresh();
      }
    });
    model_->SetFinalSortField(LoadGridSortField(GridWindowRegistryKey(), "LFI", ""));
    RestoreFinalLayout();
    if (!model_->OpenUserLink)
      model_->OpenUserLink = [](const TUserLink& l) {
        // The program starts without a shell, its parameters split as a command line would be.
        QString program = Q(l.Program);
        if (program.size() > 1 && program.startsWith('"') && program.endsWith('"')) program = program.mid(1, program.size() - 2);
        if (program.contains("://") && l.Parameters.empty()) {
          QDesktopServices::openUrl(QUrl(program));
          return;
        }
        if (!QProcess::startDetached(program, QProcess::splitCommand(Q(l.Parameters))))
          QDesktopServices::openUrl(QUrl::fromLocalFile(program));
      };
    connect(btnOk_, &QPushButton::clicked, this, [this] { ClickOk(); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { ClickCancel(); });
    connect(btnHelp_, &QPushButton::clicked, this, [this] { ClickHelp(); });
    // The last column of each grid takes up what the others leave of its width.
    for (QTableView* g : {static_cast<QTableView*>(grid_), finalGrid_}) {
      g->viewport()->installEventFilter(this);
      connect(g->horizontalHeader(), &QHeaderView::sectionResized, this, [this, g] { FitLastColumn(g); });
      connect(g->horizontalHeader(), &QHeaderView::sectionMoved, this, [this, g] { FitLastColumn(g); });
    }
    // A width the user gives a column stays with it (and with its view), kept
    // at 100 % so that any zoom shows it at its own scale.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
      if (!syncing_ && !fitting_ && logical < table_.columnCount()) widths_[table_.FieldAt(logical)] = size / appliedScale_;
    });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      QMenu menu(this);
      menu.setFont(font());  // a popup takes no font from its window, so none of the zoom
      // The items follow the selected parts' themes: without them no menu.
      TGridModel::TActionState state;
      if (!Guard([&] { state = model_->UpdateActions(); })) return;
      auto add = [&](int text, const char* action, bool enabled) {
        std::string shortcut = model_->MenuShortcutText(action);
        QAction* a = menu.addAction(Q(model_->Program(text) + (shortcut.empty() ? "" : "\t" + shortcut)));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, action] { RunAction(action); });
      };
      add(37, "Configure", state.Configure);
      add(38, "Basket", state.Order);
      add(56, "ShowOnline", state.Online);
      add(43, "Cad", true);
      add(45, "Accessories", state.Accessories);
      add(35, "Documentation", state.Documentation);
      add(34, "DataSheet", state.DataSheet);
      add(44, "Photo", !shownPicture_.empty() || !shownSymbol_.empty());
      add(36, "Compare", state.Compare);
      QAction* legend = menu.addAction(Q(model_->Text("~Legend")));
      connect(legend, &QAction::triggered, this, [this] { RunAction("Legend"); });
      add(49, "Copy", true);
      if (model_->HasField("F35") && !model_->Settings().CustNoReadOnly) {
        for (auto [key, action] : {std::pair{"~Add", "FavouritesAdd"}, std::pair{"~delete", "FavouritesDelete"}}) {
          QAction* a = menu.addAction(Q(model_->Program(50) + ": " + model_->Text(key)));
          a->setEnabled(std::string(action) == "FavouritesAdd" ? !model_->FavouritesView() : model_->FavouritesView());
          connect(a, &QAction::triggered, this, [this, action = action] { RunAction(action); });
        }
      }
      if (model_->UserLinksLoaded()) {
        QAction* link = menu.addAction(Q(model_->UserLinkCaption()));
        link->setEnabled(state.UserLink);
        connect(link, &QAction::triggered, this, [this] { RunAction("UserLink"); });
      }
      menu.exec(grid_->viewport()->mapToGlobal(at));
    });
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex&) {
      const auto& mode = model_->Settings().UserMode;
      if (mode == "1") ClickOk();
      else if (mode == "0" || mode == "2") StartOrderRun(false);
    });

    image_->installEventFilter(this);
    imageSym_->installEventFilter(this);
    BuildHeaderMenus();
    // The window's timers: the header's second layout, the search field's
    // focus in direct search and the check that the texts still match the
    // translations.
    headerTimer_.setSingleShot(true);
    headerTimer_.setInterval(100);
    connect(&headerTimer_, &QTimer::timeout, this, [this] { LayoutHeader(); });
    activeControlTimer_.setSingleShot(true);
    activeControlTimer_.setInterval(400);
    connect(&activeControlTimer_, &QTimer::timeout, this, [this] { FocusSearchField(); });
    refreshCheckTimer_.setInterval(1000);
    connect(&refreshCheckTimer_, &QTimer::timeout, this, [this] {
      if (closing_) {
        refreshCheckTimer_.stop();
        return;
      }
      // A catalogue that cannot give the texts just now leaves the shown ones
      // in place without a word (the check runs every second); the check goes
      // on.
      if (RunWindowHandler(model_->Settings().Language, [this] {
            if (!model_->RefreshTexts()) return;
            refreshCheckTimer_.stop();
            table_.Refresh();
            SyncView();
          }))
        SyncGrid();
    });
    // The browser's registered messages: zoom, shortcuts, entering and leaving the page.
    messageWindowName_ = "xQELLIBUIGridV1." + JUniqueString();
    messages_ = std::make_unique<platform::Window>(
        messageWindowName_, [this](const platform::WindowMessage& m) { return OnMessage(m); });
    RestoreViewLayout(false);
    SyncView();
    UpdateHeader();
    UpdateButtons();
    ClickFocusedButtonsOnEnter(this);
  }

  ~TGridDialog() override = default;

  // ---- IGridWindow ---------------------------------------------------------------
  bool ShowModal() override {
    QTimer::singleShot(0, this, [this] {
      if (const auto& hook = GridWindowShownHook()) hook(*this);
    });
    return ExecActivated(*this) == QDialog::Accepted;
  }
  void ShowModeless() override {
    setAttribute(Qt::WA_DeleteOnClose);
    show();
    ActivateWhenShown(this);
    if (const auto& hook = GridWindowShownHook()) QTimer::singleShot(0, this, [this, hook] { hook(*this); });
  }

  // ---- IGridWindowDriver -----------------------------------------------------------
  TGridModel& Model() override { return *model_; }
  void ClickTitle(const std::string& field) override {
    Guard([&] {
      model_->TitleClick(field);
      search_->setVisible(model_->SearchFieldVisible());
      search_->clear();
      SyncView();
    });
  }
  void TypeSearch(const std::string& text) override {
    search_->setText(Q(text));
    OnSearch(text);
  }
  std::string SearchText() const override { return S(search_->text()); }
  bool StopShown() const override { return stopShown_; }
  void SelectRows(const std::vector<std::size_t>& rows) override {
    Guard([&] {
      for (auto r : rows) {
        model_->SetCurrent(r);
        model_->SelectRow(r, true, false, true);
      }
      SyncView();
    });
  }
  void ClickOrder() override {
    StartOrderRun(false);
    // A driver sees the run's end, also when it is spread over timer ticks.
    while (model_->OrderRunActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  void StartOrderRun(bool addToFavourites) {
    // The control that had the keyboard has it again after the run.
    runFocus_ = focusWidget();
    if (!model_->OrderRunByTimer()) {
      // A part that fails ends the run (the model keeps its words); the parts
      // ordered before it stay ordered.
      Guard([&] { model_->StartOrderRun(addToFavourites); }, false);
      OrderRunFinished();
      return;
    }
    if (!model_->BeginOrderRun(addToFavourites)) return;
    grid_->setEnabled(false);
    if (isVisible() && model_->Settings().WithOrderDialog != "1") QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* timer = new QTimer(this);
    timer->setInterval(TGridModel::kOrderTickMs);
    connect(timer, &QTimer::timeout, this, [this, timer] {
      if (model_->BrowserBusy && model_->BrowserBusy()) return;
      timer->stop();
      bool more = false;
      Guard([&] { more = model_->OrderTick(); }, false);
      if (more) {
        timer->start();
        return;
      }
      timer->deleteLater();
      model_->FinishOrderRun();
      OrderRunFinished();
    });
    timer->start();
  }
  void OrderRunFinished() {
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    grid_->setEnabled(true);
    if (runFocus_) runFocus_->setFocus(Qt::OtherFocusReason);
    final_.Refresh();
    // The view shows what the run left; then the run's failure (a write
    // refused, a part that could not be read) is said, and what the header
    // could not read of the part it ended on, when that is another thing.
    const std::string runError = model_->TakeWriteError();
    const auto viewError = RunWindowHandler(model_->Settings().Language, [this] { SyncView(); });
    if (viewError) SyncGrid();
    UpdateButtons();
    if (platform::UserInterfaceGuardArmed()) return;
    if (!runError.empty()) ShowWarning(runError);
    if (viewError && *viewError != runError) ShowWarning(*viewError);
  }
  void ShowWarning(const std::string& text) { ShowWindowWarning(this, text); }
  // A write the database refused (another program held it): the view shows
  // what is stored, and the user is told.
  void ShowWriteError() {
    const std::string error = model_->TakeWriteError();
    if (!error.empty()) ShowWarning(error);
  }
  void ClickOk() override {
    if (model_->Settings().UserMode == "1") {
      // The part that could not be taken keeps the window open and says why.
      if (!Guard([&] {
            model_->SelectAlone(model_->Current());
            model_->StartOrderRun(false);
          }, false) ||
          model_->OrderRunFailed()) {
        ShowWriteError();
        SyncGrid();
        return;
      }
    }
    if (!btnOk_->isEnabled() && model_->Settings().UserMode == "0") return;
    SaveState();
    accept();
  }
  void ClickCancel() override { reject(); }
  // Every Cancel (the button, Escape, the close box, a stop of the server)
  // keeps the window's state first.
  void reject() override {
    SaveState();
    QDialog::reject();
  }
  void ClickHelp() override { model_->ShowHelp(); }
  void Resize(int width, int height) override {
    resize(width, height);
    QApplication::processEvents();
  }
  int SpareGridWidth(const std::string& control) const override {
    const QTableView* g = control == "FinalGrid" ? finalGrid_ : grid_;
    const auto* header = g->horizontalHeader();
    int sum = 0;
    for (int c = 0; c < header->count(); ++c)
      if (!header->isSectionHidden(c)) sum += header->sectionSize(c);
    return g->viewport()->width() - sum;
  }
  std::string CellText(std::size_t row, const std::string& field) const override {
    int column = table_.ColumnOf(field);
    if (column < 0) return {};
    return S(table_.data(table_.index(static_cast<int>(row), column), Qt::DisplayRole).toString());
  }
  std::string HeaderText() const override {
    return S(labelType_->text()) + "\n" + S(labelDesignation_->text()) + "\n" + S(labelBTX_->text()) + "\n" +
           S(labelSTX_->text()) + "\n" + topFeatures_;
  }
  std::string FinalCellText(std::size_t row, const std::string& field) const override {
    const auto& f = final_.Fields();
    auto it = std::find(f.begin(), f.end(), field);
    if (it == f.end()) return {};
    return S(final_.data(final_.index(static_cast<int>(row), static_cast<int>(it - f.begin())), Qt::DisplayRole)
                 .toString());
  }
  // Each action reads what it needs (the parts' themes, pictures and texts,
  // the favourites) before it changes anything or calls a page: one that
  // fails says so in words and leaves the window as it was.
  void RunAction(const std::string& name) override {
    // An order run keeps what it ordered before a part failed.
    Guard([&] { Act(name); }, name != "Basket" && name != "FavouritesAdd");
  }
  void Act(const std::string& name) {
    if (name == "Legend") {
      TLegendTexts t;
      t.Caption = model_->Text("~Legend");
      t.Ok = model_->Program(39);
      t.Mode = model_->Settings().PartNoGroupId;
      t.Heading1 = model_->Program(15);
      t.Heading2 = model_->Program(16);
      if (t.Mode == "5") {
        t.Explanation = model_->Program(51);
        t.Remarks = model_->Program(52) + "\n" + model_->Program(53) + "\n" + model_->Program(54) + "\n" +
                    model_->Program(55);
      }
      ShowLegendWindow(t, model_->LegendEntries());
    } else if (name == "Photo") {
      OpenPictureWindows(model_->SelectedPartsOnce(), false);
    } else if (name == "ShowOnline") {
      model_->ShowOnline();
    } else if (name == "Compare") {
      // Fewer than two rows: a warning instead of the comparison.
      if (model_->SelectedCount() < 2) {
        ShowWarning(model_->Program(24));
        return;
      }
      model_->Compare();
    } else if (name == "Accessories") {
      model_->Accessories();
    } else if (name == "DataSheet") {
      model_->DataSheet();
    } else if (name == "Documentation") {
      model_->Documentation();
    } else if (name == "Configure") {
      model_->Configure();
    } else if (name == "Cad") {
      model_->Cad();
    } else if (name == "Basket") {
      StartOrderRun(false);
    } else if (name == "Favourites" || name == "Result") {
      // Each view keeps its own layout, sort and search text: the view left
      // stores them, the one shown gets back its own.
      const bool toFavourites = name == "Favourites";
      if (toFavourites == model_->FavouritesView() || !model_->HasField("F35")) return;
      SaveViewLayout(!toFavourites);
      viewSearch_[toFavourites ? 0 : 1] = S(search_->text());
      const std::string sort = LoadGridSortField(GridWindowRegistryKey(), ViewPrefix(toFavourites, true),
                                                 toFavourites ? "F18" : "F1");
      toFavourites ? model_->ShowFavourites(sort) : model_->ShowResult(sort);
      search_->setVisible(model_->SearchFieldVisible());
      search_->setMaxLength(32767);
      search_->setText(Q(viewSearch_[toFavourites ? 1 : 0]));
      table_.Refresh();
      RestoreViewLayout(toFavourites);
      SyncView();
    } else if (name == "UserLink") {
      model_->UserLinks();
    } else if (name == "FinalEdit") {
      auto idx = finalGrid_->currentIndex();
      if (model_->EditFinalRow(idx.isValid() ? static_cast<std::size_t>(idx.row()) : 0)) final_.Refresh();
      UpdateButtons();
    } else if (name == "FavouritesAdd") {
      StartOrderRun(true);
      while (model_->OrderRunActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
      SyncView();
    } else if (name == "FavouritesDelete" || name == "FavouritesDeleteOne") {
      model_->DeleteFavourites(name == "FavouritesDelete");
      SyncView();
      ShowWriteError();
    } else if (name == "Copy") {
      QApplication::clipboard()->setText(Q(model_->CopyRowsText()));
    }
  }
  bool SaveScreenshot(const std::string& path) override {
    QApplication::processEvents();
    return grab().save(Q(path), "PNG");
  }

  std::string MessageWindowName() const override { return messageWindowName_; }

  std::vector<std::string> PopupItems(const std::string& control) override {
    std::vector<std::string> items;
    if (QMenu* menu = MenuOf(control))
      for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible())
          items.push_back(std::string(a->isChecked() ? "*" : "") + (a->isEnabled() ? "" : "-") + S(a->text()));
    return items;
  }
  void ChoosePopupItem(const std::string& control, std::size_t item) override {
    QMenu* menu = MenuOf(control);
    if (!menu) return;
    std::size_t i = 0;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isVisible() && i++ == item) a->trigger();
  }
  void ClickPicture(const std::string& control) override {
    if (model_->RowCount() == 0) return;
    Guard([&] { OpenPictureWindows({model_->Value(model_->Current(), "F1")}, control == "ImageSym"); });
  }
  std::string Clipboard() const override {
    QImage image = QApplication::clipboard()->image();
    if (!image.isNull()) return "image " + std::to_string(image.width()) + "x" + std::to_string(image.height());
    return S(QApplication::clipboard()->text());
  }
  std::string ShowHint(const std::string& control) override {
    QWidget* w = control == "Splitter" ? static_cast<QWidget*>(split_->handle(1)) : findChild<QWidget*>(Q(control));
    if (!w) return {};
    QPoint at(w->width() / 2, w->height() / 2);
    QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) {
        auto* label = static_cast<QLabel*>(top);
        std::string text = S(label->text());
        QToolTip::hideText();
        return text + "|" + S(label->palette().color(QPalette::Window).name());
      }
    return {};
  }
  bool SearchFocused() const override { return search_->hasFocus(); }
  std::string ControlState(const std::string& name) const override {
    // The sizes a zoom changes: the grid's row height and the window's width.
    if (name == "GridRowHeight") return std::to_string(grid_->verticalHeader()->defaultSectionSize());
    // The size the grid draws its icons (the trash can) in.
    if (name == "GridIconSize") {
      const QSize icon = grid_->iconSize();
      return std::to_string(icon.isValid() ? icon.width()
                                           : grid_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, grid_));
    }
    if (name == "WindowWidth") return std::to_string(width());
    // The window with its frame on the screen, and the screen's work area: "x,y,width,height".
    if (name == "WindowFrame" || name == "ScreenArea") {
      QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
      const QRect r = name == "WindowFrame" ? frameGeometry() : screen ? screen->availableGeometry() : QRect();
      return std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) + "," +
             std::to_string(r.height());
    }
    if (name == "WindowHeight") return std::to_string(height());
    // A column's width as shown ("ColumnWidth.F2").
    if (name.rfind("ColumnWidth.", 0) == 0) {
      const int c = table_.ColumnOf(name.substr(12));
      return c < 0 ? std::string() : std::to_string(grid_->columnWidth(c));
    }
    // The final selection's columns from the left, and a column's width there.
    if (name == "FinalColumnOrder") {
      std::vector<std::string> fields;
      for (int v = 0; v < finalGrid_->horizontalHeader()->count(); ++v)
        fields.push_back(final_.Fields().at(static_cast<std::size_t>(finalGrid_->horizontalHeader()->logicalIndex(v))));
      return Join(fields, ",");
    }
    if (name.rfind("FinalColumnWidth.", 0) == 0) {
      const int c = final_.ColumnOf(name.substr(17));
      return c < 0 ? std::string() : std::to_string(finalGrid_->columnWidth(c));
    }
    // The grid's columns from the left.
    if (name == "ColumnOrder") {
      std::vector<std::string> fields;
      for (int v = 0; v < grid_->horizontalHeader()->count(); ++v)
        fields.push_back(table_.FieldAt(grid_->horizontalHeader()->logicalIndex(v)));
      return Join(fields, ",");
    }
    // The point size a text is drawn in: a cell of the first row and the
    // title of the sort column (what the table answers, else the grid's own),
    // or a control's.
    auto points = [](const QFont& f) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", f.pointSizeF());
      return std::string(text);
    };
    if (name == "FontSize.Cell" || name == "FontSize.Title") {
      const int column = std::max(0, table_.ColumnOf(model_->SortField()));
      QVariant f = name == "FontSize.Cell" ? table_.data(table_.index(0, column), Qt::FontRole)
                                           : table_.headerData(column, Qt::Horizontal, Qt::FontRole);
      return points(f.isValid() ? f.value<QFont>() : name == "FontSize.Cell" ? grid_->font()
                                                                             : grid_->horizontalHeader()->font());
    }
    if (name.rfind("FontSize.", 0) == 0) {
      auto* w = findChild<QWidget*>(Q(name.substr(9)));
      return w ? points(w->font()) : std::string();
    }
    auto* w = findChild<QWidget*>(Q(name));
    if (!w) return {};
    return w->isHidden() ? "hidden" : w->isEnabled() ? "enabled" : "disabled";
  }
  std::string ColumnLabel(const std::string& field) const override {
    const TGridColumn* c = model_->Column(field);
    return c ? c->Label : std::string();
  }

 protected:
  // A new size fits the header's picture again.
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    if (shown_) LayoutHeader();
  }
  // The first showing: the search field gets the focus (in direct search a
  // moment later), the header its second layout and the texts their check.
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    if (shown_) return;
    shown_ = true;
    if (model_->Settings().UserMode == "2") {
      std::string family = DirectSearchButtonFont(model_->Settings().Language, QFontDatabase::hasFamily("Tahoma"));
      if (!family.empty())
        for (auto& [action, button] : actionButtons_) {
          QFont f = button->font();
          f.setFamily(Q(family));
          button->setFont(f);
        }
    }
    // The current row is selected at the first showing: the actions on it
    // (and in direct search every button) are ready at once.
    if (model_->RowCount() > 0 && model_->SelectedPartNos().empty()) {
      Guard([&] {
        model_->SelectRow(model_->Current(), true);
        SyncView();
        UpdateButtons();
      });
    }
    QTimer::singleShot(0, this, [this] {
      if (model_->Settings().UserMode == "2")
        activeControlTimer_.start();
      else
        FocusSearchField();
      StartHeaderLayoutTimer();
      refreshCheckTimer_.start();
    });
  }
  // A click on the header's picture or symbol opens it in a window of its own.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == groupSpecial_ || watched == groupNormal_) {
      auto* panel = static_cast<QLabel*>(watched);
      if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
        QFont f = panel->font();
        f.setUnderline(e->type() == QEvent::Enter);
        panel->setFont(f);
      } else if (e->type() == QEvent::MouseButtonRelease) {
        RunAction("Legend");
        return true;
      }
      return false;
    }
    if (e->type() == QEvent::Resize && (watched == grid_->viewport() || watched == finalGrid_->viewport())) {
      FitLastColumn(watched == grid_->viewport() ? grid_ : finalGrid_);
      return false;
    }
    if ((watched == grid_ || watched == search_) &&
        (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
        IsEnterKey(static_cast<QKeyEvent*>(e))) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (e->type() == QEvent::KeyPress)
        enter_.Press(watched, k);
      else if (enter_.Release(watched, k) &&
               !(k->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)))
        StartOrderRun(false);
      return true;
    }
    if ((watched == image_ || watched == imageSym_) && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      ClickPicture(watched == image_ ? "Image" : "ImageSym");
      return true;
    }
    return QDialog::eventFilter(watched, e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Enter orders from the grid and the search field only (eventFilter); no
    // button is clicked as the window's default.
    if (IsEnterKey(e)) return;
    if (e->key() == Qt::Key_Escape) {
      ClickCancel();
      return;
    }
    if (e->key() == Qt::Key_F1) {
      ClickHelp();
      return;
    }
    QDialog::keyPressEvent(e);
  }

 private:
  // The browser's messages: each is one handler (a zoom reads the header
  // anew, entering the page the favourites), whose failure is said in words.
  std::optional<std::int64_t> OnMessage(const platform::WindowMessage& m) {
    std::optional<std::int64_t> answer;
    Guard([&] { answer = Message(m); });
    return answer;
  }
  std::optional<std::int64_t> Message(const platform::WindowMessage& m) {
    static const auto scale = platform::RegisterWindowMessage("WM_xQELScale");
    static const auto shortcut = platform::RegisterWindowMessage("WM_xQELShortCut");
    static const auto enter = platform::RegisterWindowMessage("WM_xQELBrowserEnterPage");
    static const auto leave = platform::RegisterWindowMessage("WM_xQELBrowserLeavePage");
    if (m.Id == scale) {
      model_->Zoom(static_cast<int>(m.WParam), m.LParam > 0 ? static_cast<int>(m.LParam) : 100);
      ApplyScale();
      if (shown_) StartHeaderLayoutTimer();
      return 1;
    }
    if (m.Id == shortcut) {
      char c = static_cast<char>(std::toupper(static_cast<int>(m.WParam & 0xFF)));
      std::string action = TGridModel::ShortcutAction(c);
      if (action.empty()) return 0;
      // A selected text is the browser's to copy.
      if (c == 'C' && ((search_->hasFocus() && search_->hasSelectedText()) || labelType_->hasSelectedText() ||
                       labelDesignation_->hasSelectedText() || labelBTX_->hasSelectedText() ||
                       labelSTX_->hasSelectedText() || labelTopFeatures_->hasSelectedText()))
        return 0;
      Act(action);
      return 1;
    }
    if (m.Id == enter && model_->ReloadIfChanged()) SyncView();
    if (m.Id == enter || m.Id == leave) return 1;
    return std::nullopt;
  }

  void OnSearch(const std::string& text) {
    Guard([&] { Search(text); });
  }
  void Search(const std::string& text) {
    auto r = model_->IncrementalSearch(text);
    stopShown_ = !r.Found;
    if (!r.Found) {
      search_->setMaxLength(std::max(1, static_cast<int>(r.Text.size())));
      search_->setText(Q(r.Text));
      QPoint a = search_->mapToGlobal(QPoint(0, 0));
      QPoint b = search_->mapToGlobal(QPoint(search_->width(), search_->height()));
      ShowFlashMessage(a.x(), a.y(), b.x(), b.y(), "STOP");
    } else {
      search_->setMaxLength(32767);
    }
    SyncView();
  }

  void OnSelectionChanged(const QItemSelection& on, const QItemSelection& off) {
    if (syncing_) return;
    Guard([&] { SelectionChanged(on, off); });
  }
  void SelectionChanged(const QItemSelection& on, const QItemSelection& off) {
    bool refused = false;
    for (const auto& i : off.indexes())
      if (i.column() == 0) model_->SelectRow(static_cast<std::size_t>(i.row()), false);
    for (const auto& i : on.indexes())
      if (i.column() == 0) {
        bool shift = QApplication::keyboardModifiers() & Qt::ShiftModifier;
        bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
        if (!model_->SelectRow(static_cast<std::size_t>(i.row()), true, shift, ctrl)) refused = true;
      }
    if (refused) SyncView();
    UpdateButtons();
    UpdateActionButtons();
  }

  // Puts the model's selection into the view.
  void SyncSelection() {
    const bool was = syncing_;
    syncing_ = true;
    QItemSelection rows;
    const int last = std::max(0, table_.columnCount() - 1);
    for (std::size_t r = 0; r < model_->RowCount(); ++r)
      if (model_->IsSelected(r))
        rows.select(table_.index(static_cast<int>(r), 0), table_.index(static_cast<int>(r), last));
    grid_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    syncing_ = was;
  }

  // The model's current row as the view's, in sight.
  void ShowCurrentRow() {
    if (model_->RowCount() == 0) return;
    const bool was = syncing_;
    syncing_ = true;
    auto cur = table_.index(static_cast<int>(model_->Current()), std::max(0, table_.ColumnOf("F1")));
    grid_->selectionModel()->setCurrentIndex(cur, QItemSelectionModel::NoUpdate);
    grid_->scrollTo(cur);
    // Only the rows follow the current one: the grid stays at its left edge,
    // the part number in sight.
    grid_->horizontalScrollBar()->setValue(grid_->horizontalScrollBar()->minimum());
    syncing_ = was;
  }

  // One handler that reads a database or calls a service (the header's
  // features, the parts' themes, pictures and texts, the favourites, the
  // order dialog): what fails is said in words, and the grid shows again
  // the current row, selection, sort and search it showed before (unless
  // restoreView is false: an order run keeps what it did).
  bool Guard(const std::function<void()>& handler, bool restoreView = true) {
    if (inAct_) {
      // Within one act of the user's, the act puts its view back as a whole.
      auto words = RunWindowHandler(model_->Settings().Language, handler);
      const bool done = !words;
      if (words && !actFailure_) actFailure_ = std::move(words);
      return done;
    }
    const TShownView before = ShownView();
    return RunWindowHandlerShown(this, model_->Settings().Language, handler, [&] {
      if (restoreView) PutBack(before);
      SyncGrid();
    });
  }
  // A key or a click in the grid, whose handlers (the current row, then the
  // selection) are one act: one that fails puts back the view before the act.
  void AsOneAct(const std::function<void()>& handling) {
    if (inAct_) return handling();
    const TShownView before = ShownView();
    inAct_ = true;
    actFailure_.reset();
    handling();
    inAct_ = false;
    auto words = std::exchange(actFailure_, std::nullopt);
    if (!words) return;
    PutBack(before);
    SyncGrid();
    if (!platform::UserInterfaceGuardArmed()) ShowWarning(*words);
  }
  // What a handler may change of the view: the model's view of the rows and
  // the search text.
  struct TShownView {
    TGridModel::TViewState model;
    QString search;
  };
  TShownView ShownView() const { return {model_->ViewState(), search_->text()}; }
  void PutBack(const TShownView& shown) {
    model_->RestoreViewState(shown.model);
    search_->setText(shown.search);
    search_->setVisible(model_->SearchFieldVisible());
  }

  // Puts the model's order, current row and selection into the view, the
  // header and the action buttons with them.
  void SyncView() {
    SyncGrid();
    UpdateHeader();
    UpdateActionButtons();
  }
  // The same without what is read for the current part: the grid and the
  // buttons the model decides alone.
  void SyncGrid() {
    syncing_ = true;
    table_.Refresh();
    SyncSelection();
    ShowCurrentRow();
    auto* header = grid_->horizontalHeader();
    int sortColumn = -1;
    for (int c = 0; c < table_.columnCount(); ++c)
      if (TGridModel::IsSortColumn(table_.FieldAt(c), model_->IndexName()) && table_.FieldAt(c) != "F36") sortColumn = c;
    header->setSortIndicatorShown(sortColumn >= 0);
    if (sortColumn >= 0)
      header->setSortIndicator(sortColumn, model_->Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    for (int c = 0; c < table_.columnCount(); ++c) {
      const TGridColumn* col = model_->Column(table_.FieldAt(c));
      auto kept = widths_.find(table_.FieldAt(c));
      const double width = (kept != widths_.end() ? kept->second : (col ? col->Width : 10) * 8 + 8) * appliedScale_;
      grid_->setColumnWidth(c, std::max(1, static_cast<int>(std::lround(width))));
    }
    syncing_ = false;
    FitLastColumn(grid_);
    UpdateButtons();
  }

  // The direct-search buttons and group panels follow the selected parts.
  void UpdateActionButtons() {
    if (model_->Settings().UserMode != "2") return;
    auto state = model_->UpdateActions();
    bool any = state.Online;
    bool picture = !shownPicture_.empty() || !shownSymbol_.empty();
    std::map<std::string, bool> enabled = {
        {"Configure", state.Configure}, {"Basket", state.Order},          {"ShowOnline", any},
        {"Cad", any},                   {"Accessories", state.Accessories}, {"Documentation", state.Documentation},
        {"DataSheet", state.DataSheet}, {"Photo", any && picture},       {"Compare", state.Compare},
        {"UserLink", state.UserLink}};
    for (auto& [action, button] : actionButtons_) button->setEnabled(enabled[action]);
    if (auto it = actionButtons_.find("Configure"); it != actionButtons_.end()) it->second->setVisible(state.Configure);
    auto panel = [](QLabel* l, const std::optional<TColourGroup>& g) {
      l->setVisible(g.has_value());
      if (!g) return;
      l->setText(Q(g->Text));
      l->setStyleSheet(QString("QLabel { color: #%1; background: #%2; padding: 3px; }")
                           .arg(g->FontColor, 6, 16, QChar('0'))
                           .arg(g->BackgroundColor, 6, 16, QChar('0')));
    };
    panel(groupSpecial_, state.SpecialGroup);
    panel(groupNormal_, state.NormalGroup);
  }

  void UpdateButtons() {
    btnOrder_->setEnabled(model_->OrderEnabled());
    btnFavourites_->setEnabled(!model_->FavouritesView());
    btnFavouritesAdd_->setEnabled(!model_->FavouritesView() && !model_->Settings().CustNoReadOnly);
    btnResult_->setEnabled(model_->FavouritesView());
    bool hasFinal = !model_->Final().IsEmpty();
    btnFinalEdit_->setEnabled(hasFinal);
    btnFinalDelete_->setEnabled(hasFinal);
    btnOk_->setEnabled(model_->OkEnabled());
  }

  // The current part's type, texts, preferred features and picture. The
  // features are read first: a part whose features cannot be read leaves
  // the header as it was.
  void UpdateHeader() {
    if (model_->RowCount() == 0) return;
    std::size_t r = model_->Current();
    std::string part = model_->Value(r, "F1");
    if (part == shownPart_) return;
    std::string features = TopFeaturesText(part);
    shownPart_ = part;
    labelType_->setText(Q(model_->Value(r, "F2")));
    labelDesignation_->setText(Q(model_->Value(r, "F3")));
    std::string btx = model_->Value(r, "F29");
    labelBTX_->setText(Q(btx));
    labelBTX_->setVisible(!Trim(btx).empty());
    labelSTX_->setText(Q(Trim(model_->Value(r, "F5")).empty() ? "" : model_->Value(r, "F5")));
    topFeatures_ = std::move(features);
    labelTopFeatures_->setText(FeaturesTable(topFeatures_));
    ShowPicture(r);
  }

  // A catalogue that cannot give them fails the read (never "no features").
  std::string TopFeaturesText(const std::string& part) {
    TxQELCustomDataSet ds;
    {
      xqel::Query(TxQELDataConnection("QEL3Run"),
                  "SELECT DISTINCT RF.NAME1_, RV.VALUE1_, RF.NAME2_, RV.VALUE2_, RF.NAME3_, RV.VALUE3_, RF.NAME4_, "
                  "RV.VALUE4_, RF.NAME5_, RV.VALUE5_, RF.NAME6_, RV.VALUE6_\r\n"
                  "FROM (R_PREFFEATVALS RV\r\n"
                  "INNER JOIN X_PARTNOTREENODE XN ON (RV.PARTNO_ = XN.PARTNO_))\r\n"
                  "INNER JOIN R_PREFFEATURES RF ON (RF.NODEID_ = XN.NODEID_)\r\n"
                  "WHERE (RV.PARTNO_ = ?) AND (RV.LNGID_ = ?) AND (RF.LNGID_ = ?)",
                  {part, model_->Settings().Language, model_->Settings().Language}, ds);
    }
    if (ds.IsEmpty()) return {};
    std::vector<std::string> lines;
    const auto& row = ds.Rows().front();
    for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
      std::string value = row[i + 1].AsString();
      if (Trim(value).empty()) continue;
      lines.push_back(row[i].AsString() + "\t" + JStringReplaceW(value, "\n", "\n\t"));
    }
    return Join(lines, "\n");
  }

  // The features' lines ("name\tvalue", a value's further lines "\tmore") as
  // a table of names and values.
  static QString FeaturesTable(const std::string& text) {
    if (text.empty()) return {};
    QString rows;
    bool open = false;
    for (const auto& line : Split(text, "\n")) {
      const auto tab = line.find('\t');
      const QString name = Q(line.substr(0, tab)).toHtmlEscaped();
      const QString value = tab == std::string::npos ? QString() : Q(line.substr(tab + 1)).toHtmlEscaped();
      if (name.isEmpty() && open) {
        rows += "<br>" + value;
        continue;
      }
      if (open) rows += "</td></tr>";
      rows += "<tr><td style=\"padding-right: 1em\">" + name + "</td><td>" + value;
      open = true;
    }
    return "<table cellspacing=\"0\" cellpadding=\"0\">" + rows + "</td></tr></table>";
  }

  // The first file of a name in a folder of the web data, by the endings given.
  static std::string FindPicture(const std::string& folder, const std::string& name,
                                 const std::vector<std::string>& extensions, QPixmap& pic) {
    // Names come from the catalogue; only a bare file name is looked up.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
      return {};
    std::string base = xQELGetApplicationsWWW_Data_DataDir() + "/" + folder + "/" + name;
    for (const auto& ext : extensions) {
      std::string path = ResolveCaseInsensitive(base + ext);
      if (JFileExists(path) && pic.load(Q(path))) return path;
    }
    return {};
  }

  void ShowPicture(std::size_t r) {
    // The symbol: "SYM" with the name F8; none clears it.
    std::string symbolName = model_->Value(r, "F8");
    if (symbolName != shownSymbolName_) {
      shownSymbolName_ = symbolName;
      QPixmap sym;
      shownSymbol_ = symbolName.empty() ? std::string() : FindPicture("SYM", symbolName, {".png", ".jpg"}, sym);
      // The symbol grows and shrinks with the zoom.
      if (!sym.isNull() && appliedScale_ != 1.0)
        sym = sym.scaled((QSizeF(sym.size()) * appliedScale_).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      imageSym_->setPixmap(shownSymbol_.empty() ? QPixmap() : sym);
      imageSym_->setFixedHeight(shownSymbol_.empty() ? 0 : sym.height() + 1);
    }
    image_->clear();
    shownPicture_.clear();
    picture_ = QPixmap();
    auto sources = model_->PictureSources(r);
    if (!sources.empty()) {
      shownPicture_ = FindPicture(sources.front().Folder, sources.front().Name, model_->PictureExtensions(), picture_);
      if (!shownPicture_.empty())
        image_->setPixmap(picture_.scaled(image_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    LayoutHeader();
  }

  void LayoutHeader() {
    if (layingOut_) return;
    layingOut_ = true;
    if (auto* l = labelDesignation_->parentWidget()->layout()) l->activate();
    if (!picture_.isNull())
      image_->setPixmap(picture_.scaled(image_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layingOut_ = false;
  }

  void StartHeaderLayoutTimer() {
    std::size_t r = model_->Current();
    bool texts = model_->RowCount() > 0 && (!Trim(model_->Value(r, "F29")).empty() || !Trim(model_->Value(r, "F5")).empty());
    if (model_->HeaderLayoutDue(texts)) headerTimer_.start();
  }

  void FocusSearchField() {
    if (search_->isVisible() && search_->isEnabled()) search_->setFocus(Qt::OtherFocusReason);
  }

  // The look of the window's hints (a hint takes the style of its window).
  QString HintStyleSheet() const {
    auto h = model_->HintStyle();
    QString css = QString(" QToolTip { padding: %1px; min-height: %2px;").arg(h.Margin / 2).arg(h.LineHeight);
    if (h.Coloured)
      css += QString(" background-color: #%1; color: black; border: 1px solid #8C8C8C;").arg(h.Colour, 6, 16, QChar('0'));
    return css + " }";
  }

  // The popup menus of the header: the picture (its kind, print, copy), the
  // symbol (print, copy) and the texts (copy).
  void BuildHeaderMenus() {
    imageMenu_ = new QMenu(this);
    auto* kinds = new QActionGroup(imageMenu_);
    for (auto [text, opt] : {std::pair{46, 1}, std::pair{47, 0}, std::pair{48, 3}}) {
      QAction* a = imageMenu_->addAction(Q(model_->Program(text)));
      a->setCheckable(true);
      a->setChecked(model_->Settings().PhotoOpt == opt);
      kinds->addAction(a);
      connect(a, &QAction::triggered, this, [this, opt = opt] { SetPictureKind(opt); });
    }
    imageMenu_->addSeparator();
    printPicture_ = imageMenu_->addAction(Q(model_->Program(17)));
    connect(printPicture_, &QAction::triggered, this, [this] { PrintPicture(picture_.toImage()); });
    connect(imageMenu_->addAction(Q(model_->Program(49))), &QAction::triggered, this, [this] {
      if (!picture_.isNull()) QApplication::clipboard()->setPixmap(picture_);
    });
    symbolMenu_ = new QMenu(this);
    printSymbol_ = symbolMenu_->addAction(Q(model_->Program(17)));
    connect(printSymbol_, &QAction::triggered, this, [this] { Guard([this] { PrintPicture(SymbolPicture().toImage()); }); });
    connect(symbolMenu_->addAction(Q(model_->Program(49))), &QAction::triggered, this, [this] {
      Guard([this] {
        QPixmap pic = SymbolPicture();
        if (!pic.isNull()) QApplication::clipboard()->setPixmap(pic);
      });
    });
    // Printing is offered only while a printer is installed.
    for (QMenu* menu : {imageMenu_, symbolMenu_}) connect(menu, &QMenu::aboutToShow, this, [this] { UpdatePrintItems(); });
    UpdatePrintItems();
    textMenu_ = new QMenu(this);
    connect(textMenu_->addAction(Q(model_->Program(49))), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(Q(HeaderCopyText())); });
    auto attach = [this](QWidget* w, QMenu* menu) {
      w->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(w, &QWidget::customContextMenuRequested, this, [w, menu](const QPoint& at) { menu->exec(w->mapToGlobal(at)); });
    };
    attach(image_, imageMenu_);
    attach(imageSym_, symbolMenu_);
    for (QWidget* w : std::initializer_list<QWidget*>{labelType_, labelDesignation_, labelBTX_, labelSTX_, labelTopFeatures_})
      attach(w, textMenu_);
  }

  void BuildSearchMenu() {
    searchMenu_->clear();
    for (const auto& item : model_->SearchMenu()) {
      QAction* a = searchMenu_->addAction(Q(item.Caption));
      a->setCheckable(true);
      a->setChecked(item.Checked);
      a->setVisible(item.Visible);
      connect(a, &QAction::triggered, this, [this, field = item.Field] {
        Guard([&] {
          model_->ChooseSearchMenuItem(field);
          search_->setVisible(model_->SearchFieldVisible());
          search_->clear();
          SyncView();
        });
        // Typing goes on in the search field, once the menu has given the focus back.
        QTimer::singleShot(0, this, [this] {
          if (search_->isVisible()) search_->setFocus(Qt::OtherFocusReason);
        });
      });
    }
  }

  QMenu* MenuOf(const std::string& control) {
    if (control == "SearchField") {
      BuildSearchMenu();
      return searchMenu_;
    }
    if (control == "Image" || control == "ImageSym") UpdatePrintItems();
    if (control == "Image") return imageMenu_;
    if (control == "ImageSym") return symbolMenu_;
    for (QWidget* w : std::initializer_list<QWidget*>{labelType_, labelDesignation_, labelBTX_, labelSTX_, labelTopFeatures_})
      if (S(w->objectName()) == control) return textMenu_;
    return nullptr;
  }

  void SetPictureKind(int opt) {
    model_->MutableSettings().PhotoOpt = opt;
    platform::Registry().WriteInteger(GridWindowRegistryKey(), "PhotoOpt", opt);
    if (model_->RowCount() > 0) ShowPicture(model_->Current());
  }

  // The symbol's blob file when the part has one, else the header's symbol.
  QPixmap SymbolPicture() const {
    std::string file = model_->PictureWindowFile(model_->Value(model_->Current(), "F1"), true, "", "");
    QPixmap pic;
    if (file.empty() || !pic.load(Q(file))) pic = imageSym_->pixmap();
    return pic;
  }
  void UpdatePrintItems() {
    bool printer = PrinterInstalled();
    printPicture_->setEnabled(printer);
    printSymbol_->setEnabled(printer);
  }

  std::string HeaderCopyText() const {
    return shownPart_ + "\r\n" + S(labelType_->text()) + "\r\n" + S(labelDesignation_->text()) + "\r\n" +
           S(labelBTX_->text()) + "\r\n" + S(labelSTX_->text()) + "\r\n" + topFeatures_;
  }

  // One picture window per part (or the symbol window), each 25 pixels
  // further than the one before; the selection stays as it was.
  void OpenPictureWindows(const std::vector<std::string>& parts, bool symbol) {
    QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect(0, 0, 1920, 1080);
    auto random = [](int below) { return below > 0 ? static_cast<int>(QRandomGenerator::global()->bounded(below)) : 0; };
    int x = ClampPictureCoordinate(geometry().x() + width() / 2, screen.width(), random);
    int y = ClampPictureCoordinate(geometry().y() + height() / 2, screen.height(), random);
    for (const auto& part : parts) {
      // Once a stop has begun, no further window opens (its first was closed by it).
      if (platform::UserInterfaceGuardArmed()) break;
      std::string file = model_->PictureWindowFile(part, symbol, shownPicture_, shownSymbol_);
      if (file.empty()) continue;
      TImageTexts t{model_->PictureWindowCaption(part), model_->Program(39), model_->Program(17), model_->Program(18),
                    model_->Program(19), x, y, "xQELLIBUIGridV1Form"};
      ShowImageWindow(file, part, t);
      x = ClampPictureCoordinate(x + 25, screen.width(), random);
      y = ClampPictureCoordinate(y + 25, screen.height(), random);
    }
  }

  void FitLastColumn(QTableView* g) {
    if (syncing_ || fitting_) return;
    fitting_ = true;
    xqel::windows::FitLastColumn(g);
    fitting_ = false;
  }

  // The window and all its controls at the zoom's scale: the window's size
  // (within the screen), every control's font, the pictures, the grids' rows
  // and columns. Each is figured from its size at 100 %, so zooms that come
  // back to 100 give the start sizes again.
  void ApplyScale() {
    const double k = model_->Scale();
    const double previous = appliedScale_;
    if (k <= 0 || k == previous) return;
    const double ratio = k / previous;
    auto at = [k](double v) { return std::max(1, static_cast<int>(std::lround(v * k))); };
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.push_back(this);
    for (QWidget* w : widgets) {
      // A control's font and icon size at 100 %, kept when it is first scaled.
      if (!w->property(kBaseFont).isValid()) {
        QFont f = w->font();
        if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() / previous);
        else if (f.pixelSize() > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pixelSize() / previous))));
        w->setProperty(kBaseFont, QVariant::fromValue(f));
      }
      QFont f = w->property(kBaseFont).value<QFont>();
      if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * k);
      else if (f.pixelSize() > 0) f.setPixelSize(at(f.pixelSize()));
      w->setFont(f);
      QSize icon;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) icon = b->iconSize();
      else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
        // A view without an icon size of its own draws the style's small
        // icons (the trash can): that size at 100 %.
        icon = v->iconSize();
        if (!icon.isValid()) {
          const int small = v->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, v);
          icon = QSize(small, small) * previous;
        }
      }
      if (!icon.isValid()) continue;
      if (!w->property(kBaseIconSize).isValid()) w->setProperty(kBaseIconSize, QSizeF(icon) / previous);
      const QSizeF base = w->property(kBaseIconSize).toSizeF();
      const QSize sized(at(base.width()), at(base.height()));
      if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setIconSize(sized);
      else static_cast<QAbstractItemView*>(w)->setIconSize(sized);
    }
    table_.SetFont(grid_->font());
    final_.SetFont(finalGrid_->font());
    for (QTableView* g : {static_cast<QTableView*>(grid_), finalGrid_}) g->verticalHeader()->setDefaultSectionSize(at(kRowHeight));
    for (int c = 0; c < finalGrid_->model()->columnCount(); ++c)
      finalGrid_->setColumnWidth(c, std::max(1, static_cast<int>(std::lround(finalGrid_->columnWidth(c) * ratio))));
    // The picture grows with the zoom, but never beyond a third of the
    // screen's width: the header's texts keep their room beside it.
    {
      QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
      const int widest = screen ? std::max(kImageWidth, screen->availableGeometry().width() / 3) : at(kImageWidth);
      const int w = std::min(at(kImageWidth), widest);
      image_->setFixedSize(w, w * kImageHeight / kImageWidth);
    }
    search_->setMaximumWidth(at(kSearchWidth));
    appliedScale_ = k;
    // The window: the size the user gave it, at the new scale, within the
    // screen.
    if (size() != scaledSize_) unscaledSize_ = QSizeF(size()) / previous;
    setMaximumSize(ScreenLimit());
    resize(QSize(at(unscaledSize_.width()), at(unscaledSize_.height())).boundedTo(maximumSize()));
    scaledSize_ = size();
    ApplyPanelLimits(k);
    // The whole window on the screen: moved into its work area (its size is
    // never beyond it, ScreenLimit).
    KeepWindowOnScreen(this);
    shownSymbolName_.clear();
    if (model_->RowCount() > 0) ShowPicture(model_->Current());
    final_.Refresh();
    SyncView();
  }

  // The header between 150 and 425, the grid at least 228, the final
  // selection between 100 and 150 (at 100 %; at a zoom the header's and the
  // final selection's scale of these), and the header and final selection
  // at their heights.
  void ApplyPanelLimits(double k) {
    auto at = [k](double v) { return std::max(1, static_cast<int>(std::lround(v * k))); };
    top_->setMinimumHeight(at(150));
    top_->setMaximumHeight(at(425));
    // The grid scrolls by itself: it needs 228 and what its search field and
    // buttons take at this zoom, so a zoom of 150 % still fits a screen of 800.
    main_->layout()->invalidate();
    main_->setMinimumHeight(std::max(228, main_->layout()->minimumSize().height()));
    bottom_->setMinimumHeight(at(100));
    bottom_->setMaximumHeight(at(150));
    applyingHeights_ = true;
    const int rest = std::max(at(228), split_->height() - at(topHeight_.Size()) - at(bottomHeight_.Size()));
    split_->setSizes({at(topHeight_.Size()), rest, at(bottomHeight_.Size())});
    applyingHeights_ = false;
  }


  // The largest size of the window: the screen's (without the frame).
  QSize ScreenLimit() const {
    QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    return screen->availableGeometry().size() - frame;
  }

  // The registry prefixes of a view's layout: positions ("LRI", "FGI", also
  // the sort's) or widths ("LRW", "FGW").
  static std::string ViewPrefix(bool favourites, bool positions) {
    return std::string(favourites ? "FG" : "LR") + (positions ? "I" : "W");
  }

  // The columns in this order from the left (every column of the grid named).
  void ApplyColumnOrder(const std::vector<std::string>& ordered) {
    auto* header = grid_->horizontalHeader();
    int at = 0;
    for (const auto& field : ordered) {
      int logical = table_.ColumnOf(field);
      if (logical < 0) continue;
      header->moveSection(header->visualIndex(logical), at++);
    }
    grid_->horizontalScrollBar()->setValue(grid_->horizontalScrollBar()->minimum());
  }

  // A view's stored column order and widths; the favourites view starts from
  // its own order of columns.
  void RestoreViewLayout(bool favourites) {
    std::vector<std::string> fields;
    if (favourites)
      for (const auto& f : model_->FavouritesColumnOrder())
        if (table_.ColumnOf(f) >= 0) fields.push_back(f);
    for (int c = 0; c < table_.columnCount(); ++c)
      if (std::find(fields.begin(), fields.end(), table_.FieldAt(c)) == fields.end()) fields.push_back(table_.FieldAt(c));
    std::map<std::string, int> stored;
    ApplyColumnOrder(LoadGridLayout(GridWindowRegistryKey(), fields, ViewPrefix(favourites, true),
                                    ViewPrefix(favourites, false), &stored));
    widths_.clear();
    for (const auto& [field, width] : stored) widths_[field] = width;
  }

  // The final selection's stored column order and widths ("LFI"/"LFW"); the
  // widths it shows without them are its fields' display widths, at least
  // their titles'.
  void RestoreFinalLayout() {
    std::map<std::string, int> stored;
    const auto ordered = LoadGridLayout(GridWindowRegistryKey(), final_.Fields(), "LFI", "LFW", &stored);
    auto* header = finalGrid_->horizontalHeader();
    header->setSectionsMovable(true);
    int at = 0;
    for (const auto& field : ordered) {
      const int logical = final_.ColumnOf(field);
      if (logical < 0) continue;
      header->moveSection(header->visualIndex(logical), at++);
      auto kept = stored.find(field);
      // Without a stored width: the field's display width, and at least its title's.
      const int title = header->fontMetrics().horizontalAdvance(
                            final_.headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString()) + 16;
      const double width =
          kept != stored.end() ? kept->second : std::max(TFinalTableModel::DisplayWidth(field) * 8 + 8, title);
      finalGrid_->setColumnWidth(logical, std::max(1, static_cast<int>(std::lround(width * appliedScale_))));
    }
  }
  // Its column order and widths (at 100 %) into the registry.
  void SaveFinalLayout() {
    auto* header = finalGrid_->horizontalHeader();
    const auto& fields = final_.Fields();
    std::vector<std::string> inOrder(fields.size());
    std::map<std::string, int> widths;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      inOrder[static_cast<std::size_t>(header->visualIndex(static_cast<int>(c)))] = fields[c];
      widths[fields[c]] = static_cast<int>(std::lround(header->sectionSize(static_cast<int>(c)) / appliedScale_));
    }
    SaveGridLayout(GridWindowRegistryKey(), inOrder, widths, "LFI", "LFW");
  }

  // A view's column order, widths and sort go into the registry.
  void SaveViewLayout(bool favourites) {
    auto* header = grid_->horizontalHeader();
    std::vector<std::string> inOrder(static_cast<std::size_t>(table_.columnCount()));
    std::map<std::string, int> widths;
    for (int c = 0; c < table_.columnCount(); ++c) {
      inOrder[static_cast<std::size_t>(header->visualIndex(c))] = table_.FieldAt(c);
      widths[table_.FieldAt(c)] = static_cast<int>(std::lround(header->sectionSize(c) / appliedScale_));
    }
    SaveGridLayout(GridWindowRegistryKey(), inOrder, widths, ViewPrefix(favourites, true), ViewPrefix(favourites, false));
    const std::string sort = model_->SortField();
    if (!sort.empty()) SaveGridSortField(GridWindowRegistryKey(), ViewPrefix(favourites, true), sort);
  }

  void SaveState() {
    closing_ = true;
    refreshCheckTimer_.stop();
    if (saved_) return;
    saved_ = true;
    platform::Registry reg;
    const auto& mode = model_->Settings().UserMode;
    // The heights at 100 %: as they were read unless the user dragged a splitter.
    reg.WriteInteger(GridWindowRegistryKey(), PanelHeightValueName("PanelTop", mode), std::lround(topHeight_.Size()));
    if (bottom_->isVisible())
      reg.WriteInteger(GridWindowRegistryKey(), PanelHeightValueName("PanelBottom", mode),
                       std::lround(bottomHeight_.Size()));
    // The view shown stores its own layout; the other one stored its own when
    // it was left.
    SaveViewLayout(model_->FavouritesView());
    SaveFinalLayout();
    SaveGridSortField(GridWindowRegistryKey(), "LFI", model_->FinalSortField());
    // The changed customer part numbers go into the cache the next window reads.
    if (model_->CustomerNumbersChanged() && model_->WriteCacheAtClose()) table_.Refresh();
  }

  std::shared_ptr<TGridModel> model_;
  TResultTableModel table_;
  TFinalTableModel final_;
  QLabel *labelType_, *labelDesignation_, *labelBTX_, *labelSTX_, *labelTopFeatures_, *image_, *imageSym_;
  // The preferred features as text, for copying: the label shows them as a table.
  std::string topFeatures_;
  QToolButton* searchMenuButton_ = nullptr;
  QMenu* searchMenu_ = nullptr;
  QMenu *imageMenu_ = nullptr, *symbolMenu_ = nullptr, *textMenu_ = nullptr;
  QAction *printPicture_ = nullptr, *printSymbol_ = nullptr;
  QPixmap picture_;
  QTimer headerTimer_, activeControlTimer_, refreshCheckTimer_;
  bool shown_ = false, closing_ = false, layingOut_ = false;
  std::string shownSymbol_, shownSymbolName_;
  QLineEdit* search_;
  TGridView* grid_;
  QTableView* finalGrid_;
  QPushButton *btnFavourites_, *btnResult_, *btnFavouritesAdd_;
  std::map<std::string, QPushButton*> actionButtons_;
  QLabel *groupSpecial_ = nullptr, *groupNormal_ = nullptr;
  QPushButton *btnOrder_, *btnFinalEdit_, *btnFinalDelete_, *btnOk_, *btnCancel_,
      *btnHelp_;
  QWidget* bottom_;
  QWidget *top_ = nullptr, *main_ = nullptr;
  QSplitter* split_;
  // The header's and the final selection's heights at 100 %.
  TDraggedPanelSize topHeight_{214}, bottomHeight_{150};
  bool applyingHeights_ = false;
  // Column widths the user or the stored layout gave, in pixels at the
  // current scale.
  std::map<std::string, double> widths_;
  // The scale the controls are at; the window's size at 100 % and the size
  // it was last given.
  double appliedScale_ = 1.0;
  QSizeF unscaledSize_;
  QSize scaledSize_;
  std::string shownPart_, shownPicture_;
  std::string messageWindowName_;
  std::unique_ptr<platform::Window> messages_;
  bool syncing_ = false, fitting_ = false;
  // Each view's search text while the other view is shown (result, favourites).
  std::string viewSearch_[2];
  bool stopShown_ = false;
  TEnterKey enter_;
  QPointer<QWidget> runFocus_;
  bool saved_ = false;
  // Within one act of the user's in the grid, and the words of its failure.
  bool inAct_ = false;
  std::optional<std::string> actFailure_;
};

}  // namespace

std::unique_ptr<IGridWindow> MakeQtGridWindow(std::shared_ptr<TGridModel> model, TxQELService* caller) {
  return std::make_unique<TGridDialog>(std::move(model), caller);
}

void ShowFlashMessage(int x1, int y1, int x2, int y2, const std::string& text) {
  QDialog notice(QApplication::activeWindow(), Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  notice.resize(120, 120);
  auto* label = new QLabel(Q(text), &notice);
  label->setGeometry(0, 0, 120, 120);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet("QLabel { background: white; border: 1px solid gray; color: rgb(0,145,220); }");
  QFont f = label->font();
  f.setBold(true);
  f.setPixelSize(40);
  label->setFont(f);
  // Beside the field: right of its right edge, level with its top.
  (void)y2;
  notice.move(std::max(x2 + 4, x1), y1);
  QApplication::beep();
  QTimer::singleShot(200, &notice, [&notice] { notice.accept(); });
  // The keys go on where they were typed.
  ExecActivated(notice);
}

}  // namespace xqel::windows
