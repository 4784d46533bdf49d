/*
 * Answers a request for catalogue blobs, either with file paths or with the contents copied into
 * the caller's stream. Execute reads the request's settings into members, ParseBlobInfo turns the
 * text into group, key and theme triples, Resolve finds a picture key for each, and then every
 * item goes through DeliverFileName or DeliverStream. The order matters: delivery relies on the
 * resolved key, and the file-name form only gathers its results, which WriteFileNameAnswer writes
 * once at the end. The theme table decides folder, extension, mime type and storage for all of
 * these steps.
 */
#include "catalog/QEL3BlobServerV1.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>

#include "catalog/blobs/ImageSize.h"
#include "catalog/blobs/PackedBlob.h"
#include "framework/Archive.h"
#include "framework/Data.h"
#include "framework/Folders.h"
#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/RequestScope.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogSession.h"
#include "support/TextHelpers.h"

namespace {

// File puts the blob straight into its theme folder. FilePerLanguage adds a language folder in
// between and takes its picture keys from the language table.
enum class Kind { Text, File, FilePerLanguage };

struct TTheme {
  const char* name;
  Kind kind;
  const char* mime;
  const char* extension;
  // Both storage flags steer the stream form: CopyLoose refuses a theme without file, CopyPacked
  // one without pck.
  bool file;  // storage: single files
  bool pck;   // storage: packed blob files
};

// Items keep an index into this table, and a request with an unknown theme is answered with the
// names in this order. The array size must match the entries: with too few, the rest would hold
// null names that ThemeIndex then compares.
constexpr std::array<TTheme, 22> kThemes{{
    {"BNN", Kind::Text, "", "", false, false},
    {"BTX", Kind::Text, "", "", false, false},
    {"ETK", Kind::File, "application/pdf", "pdf", true, false},
    {"ME", Kind::Text, "", "", false, false},
    {"PDF", Kind::FilePerLanguage, "application/pdf", "pdf", true, false},
    {"PIC", Kind::File, "image/jpeg", "jpg", true, true},
    {"PTX", Kind::Text, "", "", false, false},
    {"SI0", Kind::File, "image/png", "png", true, true},
    {"SI1", Kind::File, "image/png", "png", true, true},
    {"SIG", Kind::File, "image/png", "png", true, true},
    {"STX", Kind::Text, "", "", false, false},
    {"SWO", Kind::Text, "", "", false, false},
    {"SYM", Kind::File, "image/png", "png", true, true},
    {"SY1", Kind::File, "image/png", "png", true, true},
    {"TDM", Kind::Text, "", "", false, false},
    {"TDW", Kind::Text, "", "", false, false},
    {"TR0", Kind::File, "image/jpeg", "jpg", true, true},
    {"TRB", Kind::File, "image/jpeg", "jpg", true, true},
    {"TRS", Kind::Text, "", "", false, false},
    {"TRW", Kind::Text, "", "", false, false},
    {"TRZ", Kind::Text, "", "", false, false},
    {"VN", Kind::Text, "", "", false, false},
}};

// PartNo and AccNode keys need database lookups; a Picture key is already the picture key.
constexpr std::array<const char*, 3> kGroups{"PartNo", "Picture", "AccNode"};

// Data-set element names of the file-name answer: the framework's data packet.
constexpr const char* _xQELDataSet_Tag = "xQELDataset";
constexpr const char* _xQELDataSet_AttrName = "Name";
constexpr const char* _DataPacket = "DATAPACKET";
constexpr const char* _Version = "Version";
constexpr const char* _CDSCurrentVersion = "2.0";
constexpr const char* _RowData = "ROWDATA";
constexpr const char* _Row = "ROW";

// Finds a theme whatever its case, so "pic" gives the entry of "PIC"; nullopt tells the caller
// that the theme is unknown.
std::optional<std::size_t> ThemeIndex(const std::string& theme) {
  for (std::size_t i = 0; i < kThemes.size(); ++i)
    if (xqel::IEquals(kThemes[i].name, theme)) return i;
  return std::nullopt;
}

// One requested triple. Theme keeps the requested spelling because it names the attribute in the
// answer, while Key is overwritten with a part number for accessory nodes. XyNo is the picture
// key, and Resolved stops a second lookup.
struct TBlobInfoStructure {
  std::string Group, Key, Theme, XyNo;
  std::size_t ThemeIndex = 0;
  bool Resolved = false;
};

// A picture key that names a file inside its theme folder: no separators,
// no "." or ".." step.
bool PlainKey(const std::string& key) {
  if (key.empty() || key == "." || key == "..") return false;
  // The length 3 is given because the set itself contains a NUL, which would otherwise end the
  // text after the backslash.
  return key.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

class TQEL3BlobServerV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3BlobServerV1DataModule() : TxQELCustomDataModule("QEL3BlobServerV1") {}
  // Must stay declared before the data set, which takes its address: members are built in this
  // order and destroyed in reverse.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
};

// Holds the state of one request in its members. Execute does not clear items_, rows_, joined_ or
// answered_, so each request needs a fresh object.
class TQEL3BlobServerV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3BlobServerV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // Set first, because the settings below and all lookups go through dm_.
    dm_ = &DataModuleAs<TQEL3BlobServerV1DataModule>();
    c_ = &c;
    std::string blobInfo = c.XML_Read_ApplicationUnitWStr("BlobInfo");
    separator_ = c.XML_Read_ApplicationUnitWStr("BlobSeparator", ";");
    dimensions_ = c.XML_Read_ApplicationUnitBoolean("DimensionsWanted", false);
    fileNameForm_ = c.XML_Read_ApplicationUnitBoolean("BlobFileNameWanted", false);
    alternatives_ = c.XML_Read_ApplicationUnitWStr("Alternatives");
    relative_ = c.XML_Read_ApplicationUnitBoolean("BlobFileNameRelativePathWanted", true);
    pathSeparator_ = c.XML_Read_ApplicationUnitWStr("BlobFileNamePathSeparator", "/");
    dataSetWanted_ = c.XML_Read_ApplicationUnitBoolean("BlobFileNameXMLCDSDataSetWanted", true);
    dataSetName_ = c.XML_Read_ApplicationUnitWStr("BlobFileNameXMLCDSDataSetName");
    stream_ = c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream");
    standardPic_ = dm_->xQELFile.ReadSimple("StandardPicName");
    // Longest statement text, in characters, that PartNoLookup builds up before it sends a batch.
    sqlLimit_ = dm_->xQELDBServiceDataConnection.GetDataSetSubType() == 1 ? 2500 : 32000;
    // The language only ever becomes a folder name: plain name characters.
    language_ = c.Get_xQELLanguage();
    // A language that would be altered is dropped whole, not trimmed, so a per-language theme gets
    // no path at all rather than one in another folder.
    if (KeepNameChars(language_) != language_) language_.clear();

    try {
      if (ParseBlobInfo(blobInfo)) {
        Resolve();
        for (auto& item : items_) {
          if (fileNameForm_) DeliverFileName(item);
          else DeliverStream(item);
        }
      }
    } catch (...) {
      // Paths gathered before the failure are still written, then the error goes on to the caller.
      if (fileNameForm_) WriteFileNameAnswer();
      throw;
    }
    if (fileNameForm_) WriteFileNameAnswer();
  }

 private:
  // Step 3: the triples; false after an answered error.
  bool ParseBlobInfo(const std::string& text) {
    // With an empty separator the text is not split and counts as a single group name.
    std::vector<std::string> parts = separator_.empty() ? std::vector<std::string>{text} : xqel::Split(text, separator_);
    for (std::size_t t = 0; 3 * t < parts.size(); ++t) {
      // Gives an empty text past the end, so an incomplete last triple needs no special case:
      // "PartNo;4711" has an empty theme and ends in the unknown-theme answer.
      auto part = [&](std::size_t i) { return i < parts.size() ? xqel::Trim(parts[i]) : std::string(); };
      std::string group = part(3 * t), key = part(3 * t + 1), theme = part(3 * t + 2);
      // The first empty group ends the list, which lets the text end with a separator.
      if (group.empty()) break;
      group = KeepNameChars(group);
      key = KeepNameChars(key);
      theme = KeepNameChars(theme);
      // Compared after KeepNameChars and without regard to case, so
      // "PartNo;4711;PIC;PartNo;4711;pic" gives one item. PartNoLookup relies on there being no
      // duplicates.
      bool repeated = std::any_of(items_.begin(), items_.end(), [&](const TBlobInfoStructure& b) {
        return xqel::IEquals(b.Group, group) && xqel::IEquals(b.Key, key) && xqel::IEquals(b.Theme, theme);
      });
      if (repeated) continue;
      if (std::none_of(kGroups.begin(), kGroups.end(), [&](const char* g) { return xqel::IEquals(g, group); })) {
        c_->XML_Write_ApplicationUnitWStr("BlobError", "Group not specified");
        for (const char* g : kGroups) c_->XML_Write_ApplicationUnitWStr("Groups", g);
        // One wrong triple discards the earlier ones too, so nothing is resolved or delivered; the
        // answer names the permitted groups instead.
        items_.clear();
        return false;
      }
      auto index = ThemeIndex(theme);
      if (!index) {
        for (const auto& th : kThemes) c_->XML_Write_ApplicationUnitWStr("Theme", th.name);
        items_.clear();
        return false;
      }
      items_.push_back({group, key, theme, {}, *index, false});
    }
    return true;
  }

  static bool PerLanguage(std::size_t themeIndex) { return kThemes[themeIndex].kind == Kind::FilePerLanguage; }

  void Resolve() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      auto& item = items_[i];
      // PartNoLookup also settles later items of the same kind, so many items are already done
      // when the loop reaches them.
      if (item.Resolved) continue;
      if (xqel::IEquals(item.Group, "PartNo")) {
        PartNoLookup(i);
      } else if (xqel::IEquals(item.Group, "AccNode")) {
        // The node is replaced by its part number before the picture lookup, which needs a part.
        // The file-name rows are then also listed under that part number.
        item.Key = AccessoryLookup(item.Key);
        item.XyNo = KeyLookup(item.Key, item.Theme);
      } else {
        item.XyNo = item.Key;
      }
      item.Resolved = true;
    }
  }

  // Picture keys of many parts with as few statements as the limit allows;
  // values are bound, never spliced into the text.
  void PartNoLookup(std::size_t s) {
    // Per-language themes live in another table with a language column, so they cannot share a
    // statement with the others and form a batch of their own.
    const bool L = PerLanguage(items_[s].ThemeIndex);
    const std::string group = items_[s].Group;
    const std::string base = std::string("SELECT THEME_, PARTNO_, XYNO_ FROM ") +
                             (L ? "X_PARTNOXYNOLNG" : "X_PARTNOXYNO") + " WHERE ";
    // Used by both loops below, which must select the same items: the first asks for them, the
    // second hands out the rows. Resolved may therefore be set only in the second.
    auto fits = [&](const TBlobInfoStructure& b) {
      return !b.Resolved && xqel::IEquals(b.Group, group) && PerLanguage(b.ThemeIndex) == L;
    };
    std::vector<std::string> themes, partNos, keys;
    std::string sql = base;
    xqel::Params params;
    // Sends the collected conditions, appends the rows to the three parallel lists and starts a
    // new statement. Without conditions it does nothing, as the text would end in a bare WHERE.
    auto run = [&] {
      if (params.empty()) return;
      auto& rows = dm_->xQELDataSetDirect.Open(sql, params);
      for (rows.First(); !rows.Eof(); rows.Next()) {
        themes.push_back(rows.FieldByName("THEME_").AsString());
        partNos.push_back(rows.FieldByName("PARTNO_").AsString());
        keys.push_back(rows.FieldByName("XYNO_").AsString());
      }
      sql = base;
      params.clear();
    };
    for (std::size_t i = s; i < items_.size(); ++i) {
      // Tested before a condition is added, so a statement may pass the limit by one condition.
      // Without language the text has 50 + 28n characters for n conditions: with a limit of 2500
      // it is sent at 88 conditions and 2514 characters.
      if (sql.size() > sqlLimit_) run();
      const auto& b = items_[i];
      if (!fits(b)) continue;
      if (!params.empty()) sql += " OR ";
      sql += L ? "(THEME_=? AND PARTNO_=? AND LNGID_=?)" : "(THEME_=? AND PARTNO_=?)";
      // Values must be added in the order of the question marks in the condition above.
      params.emplace_back(b.Theme);
      params.emplace_back(b.Key);
      if (L) params.emplace_back(language_);
    }
    run();

    // Rows come in about the order asked for: look near the last match first.
    std::optional<std::size_t> p;
    for (std::size_t i = s; i < items_.size(); ++i) {
      auto& b = items_[i];
      if (!fits(b)) continue;
      b.Resolved = true;
      auto hit = [&](std::size_t r) { return xqel::IEquals(themes[r], b.Theme) && xqel::IEquals(partNos[r], b.Key); };
      std::optional<std::size_t> found;
      if (p) {
        // After a match in row 4 this tries rows 5, 6, 7, 3, 2 and 1. Row 4 itself is left out,
        // since no two items ask for the same part and theme.
        for (long d : {1L, 2L, 3L, -1L, -2L, -3L}) {
          long r = static_cast<long>(*p) + d;
          if (r >= 0 && r < static_cast<long>(themes.size()) && hit(static_cast<std::size_t>(r))) {
            found = static_cast<std::size_t>(r);
            break;
          }
        }
      }
      // Full search when there was no earlier match or none lies nearby. An item without any row
      // keeps an empty XyNo, which DefaultKey later turns into the standard picture.
      for (std::size_t r = 0; !found && r < themes.size(); ++r)
        if (hit(r)) found = r;
      if (found) {
        b.XyNo = keys[*found];
        p = found;
      }
    }
  }

  // Looks up a single picture key, for accessory parts and alternative themes; empty when there is
  // no row.
  std::string KeyLookup(const std::string& partNo, const std::string& theme) {
    auto& rows = dm_->xQELDataSetDirect.Open(
        "SELECT XYNO_ FROM X_PARTNOXYNO WHERE (THEME_=? AND PARTNO_=?)", {theme, partNo});
    rows.First();
    return rows.Eof() ? std::string() : rows.FieldByName("XYNO_").AsString();
  }

  // An accessory node ("R12,13" or "X12") to the part with the best priority.
  std::string AccessoryLookup(const std::string& key) {
    const int type = dm_->xQELDBServiceDataConnection.GetDataSetType();
    if ((type != 2 && type != 3) || key.empty()) return {};
    // Only a capital R selects the first table; any other first letter selects the second.
    std::string table = key[0] == 'R' ? "X_ACCESSORIES1" : "X_ACCESSORIES2";
    std::vector<std::string> interfaces = xqel::Split(key.substr(1), ",");
    std::string priority, subset;
    xqel::catalog::PartNoPriorityAndSubsetID(*this, priority, subset);
    xqel::Params params;
    std::string list;
    // Builds one question mark per interface: "R12,13" gives "?,?" with 12 and 13 bound as
    // numbers. A piece that is no number is bound as text.
    for (const auto& i : interfaces) {
      list += list.empty() ? "?" : ",?";
      auto n = xqel::StrToInt(i);
      params.emplace_back(n ? xqel::Variant(*n) : xqel::Variant(i));
    }
    // Subset before priority, after the interfaces: the order of the question marks in the
    // statement.
    params.emplace_back(subset);
    params.emplace_back(priority);
    auto& rows = dm_->xQELDataSetDirect.Open(
        "SELECT A.PARTNO_ FROM " + table +
            " A, X_PARTS P, X_PARTNOSUBSET PSS, X_PARTNOPRIORITY PP WHERE A.INTERFACE_ IN (" + list +
            ") AND A.PARTNO_=P.PARTNO_ AND A.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_= ? AND A.PARTNO_=PP.PARTNO_ "
            "AND PP.PRIORITYID_= ? ORDER BY PP.PRIORITY_, P.SORTTYPE_",
        params);
    rows.First();
    return rows.Eof() ? std::string() : rows.FieldByName("PARTNO_").AsString();
  }

  // The path of a blob below the web data folder; empty without a usable key.
  std::string BlobPath(std::size_t themeIndex, const std::string& key, bool relative) const {
    if (!PlainKey(key)) return {};
    const TTheme& th = kThemes[themeIndex];
    std::string folder = xqel::JoinPath(xQELGetApplicationsWWW_Data_DataDir(relative), th.name);
    // For key 4711, PIC ends in "PIC/4711.jpg", while PDF gets the language folder before the file
    // name and has no path without a language.
    if (th.kind == Kind::FilePerLanguage) {
      if (language_.empty()) return {};
      folder = xqel::JoinPath(folder, language_);
    }
    return xqel::JoinPath(folder, key + "." + th.extension);
  }
  std::string AnsweredPath(std::size_t themeIndex, const std::string& key) const {
    std::string path = BlobPath(themeIndex, key, relative_);
    // Separators are exchanged only in the finished path, so a caller's separator reaches the
    // answer but not the building of paths. Dimensions has to undo this.
    if (pathSeparator_ != "/") path = JStringReplaceW(path, "/", pathSeparator_, true);
    return path;
  }
  // A path that contains the standard picture's name counts as no real picture, which makes
  // DeliverFileName try the alternatives.
  bool Usable(const std::string& path) const {
    return !path.empty() && (standardPic_.empty() || !xqel::IContains(path, standardPic_));
  }

  // A picture key that would step out of its theme folder counts as none.
  void DefaultKey(TBlobInfoStructure& item) const {
    // If no standard picture is configured the key stays unusable, and BlobPath returns an empty
    // path for it.
    if (!PlainKey(item.XyNo)) item.XyNo = standardPic_;
  }

  void DeliverFileName(TBlobInfoStructure& item) {
    DefaultKey(item);
    std::string path = AnsweredPath(item.ThemeIndex, item.XyNo);
    if (!Usable(path)) {
      std::string first = path;
      std::size_t at = alternatives_.find(item.Theme + "=");
      std::vector<std::string> words;
      if (at != std::string::npos) {
        // For theme PIC, "PIC=TR0,TRB&SIG=SI0" is cut to "TR0,TRB". These themes are tried in that
        // order and the first usable path wins; if none is usable, the first path stays, be it the
        // standard picture or empty.
        std::string list = alternatives_.substr(at + item.Theme.size() + 1);
        list = list.substr(0, list.find('&'));
        words = xqel::Split(list, ",");
      }
      bool taken = false;
      for (const auto& alt : words) {
        auto index = ThemeIndex(xqel::Trim(alt));
        if (!index) continue;
        std::string candidate = AnsweredPath(*index, KeyLookup(item.Key, kThemes[*index].name));
        if (Usable(candidate)) {
          path = candidate;
          taken = true;
          break;
        }
      }
      if (!taken) path = first;
    }
    if (!dataSetWanted_) {
      // joinedAny_ is needed because the first path may be empty: an empty path followed by
      // "a.jpg" gives ";a.jpg", so each path keeps its place in the list.
      if (!joined_.empty() || joinedAny_) joined_ += separator_;
      joined_ += path;
      joinedAny_ = true;
      return;
    }
    // One row per key with one cell per theme, so PIC and SIG of the same part share a row. An
    // alternative's path is stored under the theme that was asked for.
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return xqel::IEquals(r.key, item.Key); });
    if (row == rows_.end()) {
      rows_.push_back({item.Key, {{item.Theme, path}}});
      return;
    }
    bool known = std::any_of(row->cells.begin(), row->cells.end(),
                             [&](const auto& cell) { return xqel::IEquals(cell.first, item.Theme); });
    // The first path wins when key and theme meet again, as when two accessory nodes lead to the
    // same part.
    if (!known) row->cells.emplace_back(item.Theme, path);
  }

  void Dimensions(const std::string& path, std::string& width, std::string& height) const {
    // "-1" stands for unknown and stays for an empty path or the standard picture.
    width = height = "-1";
    if (path.empty() || (!standardPic_.empty() && xqel::IContains(path, standardPic_))) return;
    std::string internal = pathSeparator_ != "/" ? JStringReplaceW(path, pathSeparator_, "/", true) : path;
    // Folders and names as a maker spells them (a theme folder "pic", a file
    // "4711.JPG") are found whatever their case, as the browser finds them.
    std::string absolute = xqel::ResolveCaseInsensitive(
        relative_ ? xqel::JoinPath(xQELGetApplicationsWWW_DataDir(), internal) : internal);
    std::string name = JStringReplaceW(absolute, "/", "\\", true);
    // The measure belongs to the file as it is now: a picture replaced under
    // the same name (other size or time) is measured anew.
    struct stat st {};
    if (xqel::RequestStat(absolute, st))
      name += "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" +
              std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
              std::to_string(static_cast<long long>(st.st_mtim.tv_nsec));
    std::string cached = xQELGlobalVariablesServices_Get(name);
    // A measure that leaves w and h untouched is kept as "-1;-1", which is not empty, so the file
    // is not measured again under the same name.
    if (cached.empty()) {
      int w = -1, h = -1;
      xQELGetImageDimensions(absolute, w, h);
      cached = std::to_string(w) + ";" + std::to_string(h);
      xQELGlobalVariablesServices_Set(name, cached);
    }
    // "640;480" splits into width 640 and height 480; without a semicolon the whole text is the
    // width and the height is "-1".
    std::size_t semi = cached.find(';');
    width = cached.substr(0, semi);
    height = semi == std::string::npos ? "-1" : cached.substr(semi + 1);
  }

  void WriteFileNameAnswer() {
    if (answered_) return;
    // Set before writing, so a second call adds nothing, even after a write that failed halfway.
    answered_ = true;
    if (!dataSetWanted_) {
      c_->XML_Write_ApplicationUnitWStr("BlobFileName", joined_);
      return;
    }
    c_->XML_Write_ApplicationTagStart(_xQELDataSet_Tag, true);
    c_->XML_Write_ApplicationAttribute(_xQELDataSet_AttrName, dataSetName_);
    c_->XML_Write_ApplicationTagStart(_DataPacket, true);
    c_->XML_Write_ApplicationAttribute(_Version, _CDSCurrentVersion);
    c_->XML_Write_ApplicationTagStart(_RowData);
    for (const auto& r : rows_) {
      c_->XML_Write_ApplicationTagStart(_Row, true);
      c_->XML_Write_ApplicationAttribute("Item", r.key);
      for (const auto& [theme, path] : r.cells) {
        c_->XML_Write_ApplicationAttribute(theme, path);
        // Sizes are given only in the data-set form, as extra attributes beside the path: PIC,
        // PICWidth, PICHeight.
        if (dimensions_) {
          std::string w, h;
          Dimensions(path, w, h);
          c_->XML_Write_ApplicationAttribute(theme + "Width", w);
          c_->XML_Write_ApplicationAttribute(theme + "Height", h);
        }
      }
      c_->XML_Write_ApplicationTagStop();
    }
    // Closes the row data, the data packet and the outer element, in that order.
    c_->XML_Write_ApplicationTagStop();
    c_->XML_Write_ApplicationTagStop();
    c_->XML_Write_ApplicationTagStop();
  }

  void DeliverStream(TBlobInfoStructure& item) {
    if (!stream_) return;
    DefaultKey(item);
    const TTheme& th = kThemes[item.ThemeIndex];
    c_->XML_Write_ApplicationUnitWStr("Mime", th.mime);
    if (!sourceRead_) {
      source_ = dm_->xQELFile.ReadSimple("BlobSource");
      sourceRead_ = true;
    }
    if (xqel::IEquals(source_, "File") && !th.file) source_ = th.pck ? "pck" : "";
    else if (xqel::IEquals(source_, "pck") && !th.pck) source_ = th.file ? "File" : "";

    // A picture is the one asked for, from the source, else its loose file
    // (a maker may ship a new part's picture loose only), else the standard
    // picture: never nothing, and never a page for a pack that cannot be read.
    const bool packed = xqel::IEquals(source_, "pck");
    // Without a usable source the item ends here, with only its mime type answered.
    if (!packed && !xqel::IEquals(source_, "File")) return;
    auto deliver = [&](const std::string& key) {
      // The loose file is tried only after the pack was skipped or failed, for the standard
      // picture as well as for the requested one.
      return (packed && CopyPacked(th, key)) || CopyLoose(item, key);
    };
    if (deliver(item.XyNo)) return;
    // The comparison avoids a second attempt at the same key when DefaultKey has already put in
    // the standard picture.
    if (!standardPic_.empty() && !xqel::IEquals(item.XyNo, standardPic_) && deliver(standardPic_)) return;
    // Leaves the loop in Execute, so items after this one are not delivered.
    throw ExQELError(404, "There is no picture for " + item.Key + " (" + th.name + ").");
  }

  // The blob's single file copied into the stream; false (traced) when there is none.
  bool CopyLoose(const TBlobInfoStructure& item, const std::string& key) {
    const TTheme& th = kThemes[item.ThemeIndex];
    if (!th.file) return false;
    std::string path = xqel::ResolveCaseInsensitive(BlobPath(item.ThemeIndex, key, false));
    try {
      if (path.empty()) throw std::runtime_error("No file for the blob " + item.Key + " (" + th.name + ")");
      auto in = xPACFileStream_Create(path);
      if (!in) throw std::runtime_error("Cannot open file " + path);
      // The file is read completely before the stream is touched: an error halfway leaves no
      // partial picture in front of the standard picture that may follow.
      std::string content;
      char buffer[65536];
      for (std::size_t n; (n = in->Read(buffer, sizeof buffer)) > 0;) content.append(buffer, n);
      // An empty file counts as missing, so the caller goes on to the standard picture.
      if (content.empty()) throw std::runtime_error("Empty file " + path);
      stream_->Write(content.data(), content.size());
      return true;
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3BlobServerV1: ") + e.what(), 3);
      return false;
    }
  }

  // The entry of the theme's packed blob file copied into the stream; false
  // (traced) when the file does not hold it or cannot be read.
  bool CopyPacked(const TTheme& th, const std::string& key) {
    if (!th.pck) return false;
    // One pack per theme: PIC is read from "pck/PIC.pck" below the data folder.
    std::string pack = xqel::ResolveCaseInsensitive(xqel::JoinPath(
        xqel::JoinPath(xQELGetApplicationsWWW_Data_DataDir(false), "pck"), std::string(th.name) + ".pck"));
    xqel::blobs::TPackKey packKey{dm_->xQELFile.ReadSimple("PckSalt"), dm_->xQELFile.ReadSimple("PckPassPhrase")};
    try {
      return xqel::blobs::ReadPackedBlob(pack, key, *stream_, packKey);
    } catch (const std::exception& e) {
      // An unreadable pack is traced and reported as not found, which lets DeliverStream go on to
      // the loose file.
      xQELDS(std::string("QEL3BlobServerV1: ") + e.what(), 3);
      return false;
    }
  }

  // The cells are a list rather than a map, so attributes are written in the order in which the
  // themes were asked for.
  struct Row {
    std::string key;
    std::vector<std::pair<std::string, std::string>> cells;  // theme as requested, path
  };

  TQEL3BlobServerV1DataModule* dm_ = nullptr;
  TxQELApplicationConnection* c_ = nullptr;
  std::string separator_, alternatives_, pathSeparator_, dataSetName_, standardPic_, language_, source_, joined_;
  bool dimensions_ = false, fileNameForm_ = false, relative_ = true, dataSetWanted_ = true;
  bool sourceRead_ = false, answered_ = false, joinedAny_ = false;
  std::size_t sqlLimit_ = 2500;
  // Belongs to the caller and may be null, in which case the stream form delivers nothing.
  TFastMemoryStream* stream_ = nullptr;
  std::vector<TBlobInfoStructure> items_;
  std::vector<Row> rows_;
};

}  // namespace

// The only function here that other code can link to; the service class is in the unnamed
// namespace and is reached through this call.
void QEL3BlobServerV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3BlobServerV1Service>("QEL3BlobServerV1", request, answer);
}
