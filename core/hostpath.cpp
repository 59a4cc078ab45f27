// Host folder roots, script path mapping and case-insensitive names.
#include "core/hostpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/file.h"
#include "core/utf8.h"

namespace core::hostpath {

using file::join;

namespace detail {
// Turns path text from scripts into host paths inside the save and game folders, and finds files
// whose names differ from the text in case or kana form. Text is first reduced to components
// relative to a root, then joined to a folder, and the result is compared with that folder's
// canonical form after links are followed. Reads look in the save folder before the game folder;
// writes go to the save folder alone. Without roots, both take the text as it is. Nothing is
// cached between calls, so an answer describes the disk as it was when asked.
extern const uint32_t kLowerPairs[][2];
extern const std::size_t kLowerPairCount;
}  // namespace detail

namespace {

// ---------------------------------------------------------------------------
// Small path helpers over UTF-8 strings with '/' separators.

// Components of a path: repeated separators count as one and "." components
// after the first are dropped, as the platform's path walk does.
std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  bool first = true;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) {
      std::string_view c = path.substr(i, j - i);
      // "./a//b/." gives ".", "a", "b", while "/./a" gives just "a". A ".." stays in the list,
      // because what it means depends on links that only the disk knows.
      if (c != "." || (first && path[0] != '/')) out.emplace_back(c);
      first = false;
    }
    i = j + 1;
  }
  return out;
}

std::string join_all(std::string_view base, const std::vector<std::string>& rel) {
  std::string out(base);
  for (const auto& c : rel) out = join(out, c);
  return out;
}

bool path_exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Asks about the link itself, so a dangling link exists here although path_exists, which follows
// it, answers false. canonicalize_lenient relies on that difference.
bool is_symlink(const std::string& p, bool* exists) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    *exists = false;
    return false;
  }
  *exists = true;
  return S_ISLNK(st.st_mode);
}

std::optional<std::string> real_path(const std::string& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  // realpath fails when any component is missing, so nothing here can simply mean that the file
  // has not been made yet.
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Removes the folder's components from the front of the path's components.
std::optional<std::vector<std::string>> strip_components(std::string_view path, std::string_view folder) {
  if (path.empty() || folder.empty()) return std::nullopt;
  // The split drops the leading separator, so without this "/a/b" and "a/b" would look like the
  // same path.
  if ((path[0] == '/') != (folder[0] == '/')) return std::nullopt;
  auto p = split_components(path);
  auto f = split_components(folder);
  if (f.size() > p.size()) return std::nullopt;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (p[i] != f[i]) return std::nullopt;
  // A path equal to the folder gives an empty list, which is a match; only a path elsewhere gives
  // nothing.
  return std::vector<std::string>(p.begin() + static_cast<std::ptrdiff_t>(f.size()), p.end());
}

std::string components_to_text(const std::vector<std::string>& comps) {
  std::string out;
  for (const auto& c : comps) {
    if (!out.empty()) out += '/';
    out += c;
  }
  return utf8_lossy(out);
}

// ---------------------------------------------------------------------------
// UTF-8 and Unicode helpers.

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const auto* begin = detail::kLowerPairs;
  const auto* end = detail::kLowerPairs + detail::kLowerPairCount;
  // The binary search needs the pairs in ascending order of their first value. A character without
  // a pair comes back unchanged.
  const auto* it = std::lower_bound(begin, end, c, [](const uint32_t(&p)[2], char32_t v) { return p[0] < v; });
  if (it != end && (*it)[0] == c) return (*it)[1];
  return c;
}

// The full lowercase mapping of one character; only U+0130 maps to two.
void append_lower(std::u32string& out, char32_t c) {
  if (c == 0x130) {
    out += U'i';
    out += char32_t{0x307};
    return;
  }
  out += simple_lower(c);
}

std::u32string lower_full(std::string_view s) {
  std::u32string out;
  for (char32_t c : utf8::decode(s)) append_lower(out, c);
  return out;
}

// The kana that compose with the voiced (U+3099) and semi-voiced (U+309A) marks.
char32_t compose_pair(char32_t base, char32_t mark) {
  auto in = [&](std::initializer_list<char32_t> set) { return std::find(set.begin(), set.end(), base) != set.end(); };
  static constexpr std::initializer_list<char32_t> kVoicedNext = {
      0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059, 0x305B, 0x305D, 0x305F,
      0x3061, 0x3064, 0x3066, 0x3068, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7,
      0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x309D, 0x30FD};
  static constexpr std::initializer_list<char32_t> kHa = {0x306F, 0x3072, 0x3075, 0x3078, 0x307B,
                                                          0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB};
  if (mark == 0x3099) {
    // The voiced form directly follows the plain one in Unicode: U+304B with U+3099 gives U+304C.
    // In the ha row the semi-voiced form comes next after that, so U+306F gives U+3070 here and
    // U+3071 with the other mark.
    if (in(kVoicedNext) || in(kHa)) return base + 1;
    // These kana have their voiced forms away from the plain ones and need their own cases;
    // U+30EF, for example, becomes U+30F7 by the offset of 8.
    if (base == 0x3046) return 0x3094;
    if (base == 0x30A6) return 0x30F4;
    if (base >= 0x30EF && base <= 0x30F2) return base + 8;
  } else if (mark == 0x309A) {
    if (in(kHa)) return base + 2;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string utf8_lossy(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  return utf8::encode(utf8::decode(bytes));
}

bool has_drive_prefix(std::string_view t) {
  return t.size() >= 2 && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z')) && t[1] == ':';
}

bool is_absolute(std::string_view t) {
  if (!t.empty() && (t[0] == '/' || t[0] == '\\')) return true;
  // "C:/x" is absolute but "C:x" is not, so script_relative takes the latter as an ordinary
  // relative name.
  return has_drive_prefix(t) && t.size() >= 3 && (t[2] == '/' || t[2] == '\\');
}

// Compares text only: "/game/../x" lies under "/game" here. Where ".." or links have to be
// followed, resolves_under is the one to ask.
bool lies_under(std::string_view path, std::string_view folder) { return strip_components(path, folder).has_value(); }

bool resolves_under(std::string_view path, std::string_view canonical_folder) {
  // The folder must already be canonical, since only the path is resolved here. A path that cannot
  // be resolved, such as a dangling link, counts as outside.
  auto canonical = canonicalize_lenient(path);
  return canonical && lies_under(*canonical, canonical_folder);
}

std::optional<std::string> read_bound(const HostRoots& r, std::string_view path) {
  // How many components of the path the folder covers, when it holds it.
  auto depth_in = [&](const std::string& folder, const std::string& canonical) -> std::optional<std::size_t> {
    for (const std::string* f : {&folder, &canonical})
      if (lies_under(path, *f)) return split_components(*f).size();
    return std::nullopt;
  };
  const auto save = depth_in(r.save, r.save_canonical);
  const auto game = depth_in(r.game, r.game_canonical);
  // When one folder lies inside the other, the deeper one wins: with game "/g" and save "/g/save",
  // the path "/g/save/a" is covered to depth 2 by save and 1 by game, so save is the bound. On
  // equal depth save wins too.
  if (save && (!game || *save >= *game)) return r.save_canonical;
  if (game) return r.game_canonical;
  return std::nullopt;
}

HostRoots make_roots(std::string game, std::string save) {
  HostRoots r;
  r.game = std::move(game);
  // The folder need not exist yet; if it cannot be resolved at all, its given spelling serves as
  // the canonical one. This is settled once, and later checks compare against it without resolving
  // the root again.
  r.game_canonical = canonicalize_lenient(r.game).value_or(r.game);
  r.save = std::move(save);
  r.save_canonical = canonicalize_lenient(r.save).value_or(r.save);
  return r;
}

std::string to_slash_string(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string game_path_to_string(std::span<const uint8_t> game_bytes, TextEncoding enc) {
  // Decoding has to come first: in Shift-JIS the backslash byte 0x5C can also be the second half
  // of a character (0x95 0x5C is U+8868), which a replacement on the raw bytes would tear apart.
  return to_slash_string(encoding::decode(game_bytes, enc));
}

// Resolves the longest front part of the path that exists and puts the missing names back behind
// it. If "/save" exists but "new" does not, "/save/new/a.dat" sets aside "a.dat", then "new", and
// answers the real path of "/save" followed by "/new/a.dat".
std::optional<std::string> canonicalize_lenient(std::string_view path_in) {
  std::vector<std::string> aside;
  std::string current(path_in);
  auto finish = [&](std::string base) {
    // Names were set aside from the end of the path, so they go back in reverse order.
    for (auto it = aside.rbegin(); it != aside.rend(); ++it) base = join(base, *it);
    return base;
  };
  for (;;) {
    if (!current.empty()) {
      if (auto r = real_path(current)) return finish(*r);
      bool exists = false;
      // Setting the link aside as a missing name would hide where it points, and a file created
      // through it would land there.
      if (is_symlink(current, &exists)) return std::nullopt;  // dangling or looping link
    }
    bool absolute = !current.empty() && current[0] == '/';
    auto comps = split_components(current);
    // A ".." after a missing folder cannot be resolved, and put back as text it would climb out of
    // the resolved base. An empty path ends here as well.
    if (comps.empty() || comps.back() == ".." || comps.back() == ".") return std::nullopt;
    aside.push_back(comps.back());
    comps.pop_back();
    // No name of a relative path exists, so it hangs from the working directory: "new/a" becomes
    // that folder's real path plus "/new/a".
    if (comps.empty() && !absolute) {
      auto r = real_path(".");
      if (!r) return std::nullopt;
      return finish(*r);
    }
    current = absolute ? "/" : "";
    for (const auto& c : comps) current = join(current, c);
  }
}

std::optional<std::vector<std::string>> normalize_relative(std::string_view text) {
  // System calls stop reading at a NUL, so the checks would judge a longer name than the one
  // opened.
  if (has_nul(text)) return std::nullopt;
  std::string t = to_slash_string(text);
  if (!t.empty() && t[0] == '/') return std::nullopt;
  std::vector<std::string> out;
  for (const auto& c : split_components(t)) {
    // The split keeps a leading "." of a relative path, so it is dropped here. Both "" and "."
    // thus give an empty list, meaning the root itself, as distinct from nothing, which means
    // refused.
    if (c == ".") continue;
    if (c == "..") return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::optional<std::vector<std::string>> relative_to_root(std::string_view path, std::string_view root,
                                                         std::string_view canonical_root) {
  if (auto r = strip_components(path, root)) return r;
  if (auto r = strip_components(path, canonical_root)) return r;
  // Only this last try follows links, for a root reached by another spelling. It needs the path to
  // exist, so a file not yet made is recognised only under the two spellings tried above.
  if (auto real = real_path(std::string(path))) return strip_components(*real, canonical_root);
  return std::nullopt;
}

std::optional<std::vector<std::string>> script_relative(std::string_view text, const HostRoots& r) {
  if (has_nul(text)) return std::nullopt;
  if (text.empty()) return std::vector<std::string>{};
  std::string t = to_slash_string(text);
  if (!is_absolute(t)) return normalize_relative(t);
  auto rel = relative_to_root(t, r.game, r.game_canonical);
  if (!rel) rel = relative_to_root(t, r.save, r.save_canonical);
  if (!rel) return std::nullopt;
  // The components were stripped as text and may still hold "..": "/game/../x" leaves "..", "x",
  // which normalize_relative refuses.
  return normalize_relative(components_to_text(*rel));
}

bool is_within_root(std::string_view root, std::string_view canonical_root, const std::vector<std::string>& relative,
                    bool reject_symlinks) {
  std::string current(root);
  for (const auto& c : relative) {
    // Each component must add exactly one level, otherwise a join could skip past a link without
    // testing it.
    if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos) return false;
    current = join(current, c);
    bool exists = false;
    // Plain entries and names that do not exist yet pass; only links need a closer look.
    if (!is_symlink(current, &exists)) continue;
    if (reject_symlinks) return false;
    auto real = real_path(current);
    if (!real || !lies_under(*real, canonical_root)) return false;
  }
  // The loop starts below the root, so a root that is itself a link is not judged there. This last
  // test resolves the whole path, including a tail that does not exist yet, and compares it with
  // the canonical root.
  auto canonical = canonicalize_lenient(current);
  return canonical && lies_under(*canonical, canonical_root);
}

std::optional<std::string> resolve_for_read(const std::optional<HostRoots>& r, std::string_view text) {
  if (!r) return std::string(text);
  auto rel = script_relative(text, *r);
  if (!rel) return std::nullopt;
  // Text naming the root itself answers the game folder; the save folder is not considered.
  if (rel->empty()) return r->game;
  // The answer has two layers: an empty outer value means the folder does not hold the file and
  // the search goes on, an empty inner one means it was found but is refused.
  auto confined = [&](const std::string& folder,
                      const std::string& canonical) -> std::optional<std::optional<std::string>> {
    auto found = find_existing_ci(join_all(folder, *rel));
    if (!found) return std::nullopt;
    if (resolves_under(*found, canonical)) return std::optional<std::string>(*found);
    return std::optional<std::string>();  // found, but it leads out of its folder
  };
  // A refused hit in the save folder ends the search, so it does not fall back to a file of the
  // same name in the game folder.
  if (auto hit = confined(r->save, r->save_canonical)) return *hit;
  if (auto hit = confined(r->game, r->game_canonical)) return *hit;
  // Neither folder holds the file. The caller still gets a path, in the game folder and with the
  // script's spelling, so a missing file can be told from a refused path.
  if (is_within_root(r->game, r->game_canonical, *rel, false)) return join_all(r->game, *rel);
  return std::nullopt;
}

std::optional<std::string> resolve_for_write(const std::optional<HostRoots>& r, std::string_view text,
                                             std::vector<std::string>* made) {
  if (!r) return std::string(text);
  auto rel = script_relative(text, *r);
  // An empty list is the save folder itself, which cannot be written as a file.
  if (!rel || rel->empty()) return std::nullopt;
  // A path the host cannot take is refused before a folder is made for it.
  std::string target = join_all(r->save, *rel);
  if (!file::fits_host_limits(target)) return std::nullopt;
  // Comes before create_folders, so that no folder is made through a link; here every link below
  // the save folder is refused, even one that stays inside it.
  if (!is_within_root(r->save, r->save_canonical, *rel, true)) return std::nullopt;
  std::string parent = file::parent_of(target);
  // Kept apart from the caller's list: a failure then removes only what this call made, and the
  // caller's list grows only on success.
  std::vector<std::string> made_here;
  if (!file::create_folders(parent, &made_here)) return std::nullopt;
  // The parent exists by now, so its real path can be taken in full. The test repeats the earlier
  // one on the finished folders, since the disk may have changed in between.
  auto canonical_parent = real_path(parent.empty() ? "." : parent);
  if (!canonical_parent || !lies_under(*canonical_parent, r->save_canonical)) {
    file::remove_made_folders(made_here);
    return std::nullopt;
  }
  if (made) made->insert(made->end(), made_here.begin(), made_here.end());
  return target;
}

std::optional<std::string> resolve_in_root(std::string_view root, std::string_view text, bool reject_symlinks) {
  if (has_nul(text) || has_nul(root)) return std::nullopt;
  // A root that cannot be resolved is compared as spelled.
  std::string canonical_root = canonicalize_lenient(root).value_or(std::string(root));
  std::optional<std::vector<std::string>> rel;
  std::string t = to_slash_string(text);
  if (is_absolute(t)) {
    auto stripped = relative_to_root(t, root, canonical_root);
    if (stripped) rel = normalize_relative(components_to_text(*stripped));
  } else {
    rel = normalize_relative(t);
  }
  // Unlike resolve_for_read, the root itself is no valid answer here. The path also keeps the
  // spelling of the text: no search ignoring case takes place, and the file need not exist.
  if (!rel || rel->empty()) return std::nullopt;
  if (!is_within_root(root, canonical_root, *rel, reject_symlinks)) return std::nullopt;
  return join_all(root, *rel);
}

// Only joins text: an absolute path replaces the base, ".." stays in place, and nothing is
// compared with a root or the disk.
std::string join_game_path(std::string_view base, std::string_view text) {
  std::string t = to_slash_string(text);
  if (is_absolute(t)) return t;
  return join(base, t);
}

// ---------------------------------------------------------------------------

namespace {

// Folder listings one case-insensitive lookup may make. A folder holds few
// spellings of one name, so real lookups list a handful; a tree built to make
// every level hold many spellings ends here instead of growing with their
// product.
constexpr std::size_t kMaxCaseListings = 256;

// The entries of `folder` that match `name` ignoring case, in listing order,
// leaving out `skip` (a spelling already tried). None when it cannot be listed.
std::vector<std::string> spellings_in(const std::string& folder, const std::string& name, std::string_view skip) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return out;
  // A voiced kana may be one character in the script and a base plus mark on disk, or the other
  // way round, so both sides are composed before they are compared.
  const std::string wanted = compose_kana(utf8_lossy(name));
  while (dirent* e = ::readdir(dir)) {
    std::string_view entry = e->d_name;
    if (entry == "." || entry == ".." || entry == skip) continue;
    // The entry is returned with its own bytes, because those are what open the file; the composed
    // form serves the comparison alone.
    if (eq_ignore_case(compose_kana(utf8_lossy(entry)), wanted)) out.emplace_back(entry);
  }
  ::closedir(dir);
  return out;
}

}  // namespace

std::optional<std::string> find_existing_ci(std::string_view path_in) {
  std::string path(path_in);
  if (path.empty()) return std::nullopt;
  if (path_exists(path)) return path;
  const bool absolute = path[0] == '/';
  // The walk's steps: names to match, and "." and ".." kept as written.
  struct Step {
    std::string text;
    bool literal;
  };
  std::vector<Step> steps;
  // Also the front of the result: "Map/a" may come back as "./map/a", while a path starting with
  // ".." begins from an empty text and gets no "./" before it.
  std::string start = absolute ? "/" : "";
  bool first = true;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string name = path.substr(i, j - i);
    i = j + 1;
    if (name.empty()) continue;
    const bool is_first = std::exchange(first, false);
    // A relative path starts from "." whether or not it says so.
    if (is_first && !absolute && name != "..") start = ".";
    if (name == ".") continue;
    const bool literal = name == "..";
    steps.push_back({std::move(name), literal});
  }
  // Depth first over every spelling that matches, the exact one first and
  // then the others in listing order, so the first spelling found is the one
  // a walk without going back would take; only where that one leads nowhere
  // (a folder holding both Map and map, the file under the other) are the
  // others tried. An explicit stack: the path's length is the caller's.
  struct Branch {
    std::size_t step;
    std::string at;
    bool exact_tried;
  };
  std::vector<Branch> stack{{0, start, false}};
  std::size_t listings = 0;
  while (!stack.empty()) {
    Branch b = std::move(stack.back());
    stack.pop_back();
    // All steps are taken, but a listed entry can be a dangling link, so the finished path still
    // has to be looked up.
    if (b.step == steps.size()) {
      if (path_exists(b.at)) return b.at;
      continue;
    }
    const Step& step = steps[b.step];
    if (step.literal) {
      // A ".." has no other spellings, so it leads to one branch and costs no listing.
      stack.push_back({b.step + 1, join(b.at, step.text), false});
      continue;
    }
    std::string exact = join(b.at, step.text);
    const bool exact_exists = path_exists(exact);
    // Take "Map/a.txt" with the file in "map" beside an existing "Map". "Map" is followed first
    // and its listing finds no "a.txt"; then the branch marked as tried is popped, lists the
    // folder without "Map" and goes on into "map".
    if (!b.exact_tried && exact_exists) {
      // The other spellings come back only if this one leads nowhere.
      stack.push_back({b.step, b.at, true});
      // Pushed last and therefore popped first, ahead of the branch that returns for the other
      // spellings.
      stack.push_back({b.step + 1, std::move(exact), false});
      continue;
    }
    // Ends the whole lookup, not just this branch, so a file in a tree past the limit is reported
    // as not found.
    if (++listings > kMaxCaseListings) return std::nullopt;
    std::vector<std::string> found = spellings_in(b.at, step.text, exact_exists ? std::string_view(step.text) : "");
    // Pushed in reverse, so that the first entry listed is the first one popped.
    for (auto it = found.rbegin(); it != found.rend(); ++it) stack.push_back({b.step + 1, join(b.at, *it), false});
  }
  return std::nullopt;
}

std::string compose_kana(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  std::u32string chars = utf8::decode(text);
  std::u32string out;
  out.reserve(chars.size());
  bool last_composed = false;
  for (char32_t c : chars) {
    if ((c == 0x3099 || c == 0x309A) && !out.empty() && !last_composed) {
      // A result of 0 means the pair has no single character. Such a mark, like one at the start
      // of the text, stays as a character of its own.
      if (char32_t composed = compose_pair(out.back(), c)) {
        out.back() = composed;
        last_composed = true;
        continue;
      }
    }
    out += c;
    last_composed = false;
  }
  return utf8::encode(out);
}

bool eq_ignore_case(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    // Different lengths settle the matter only for ASCII, where lowercasing keeps the length.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (simple_lower(static_cast<uint8_t>(a[i])) != simple_lower(static_cast<uint8_t>(b[i]))) return false;
    return true;
  }
  // Compared after mapping, since lengths can change: U+0130 alone equals "i" followed by U+0307.
  return lower_full(a) == lower_full(b);
}

std::vector<std::string> path_candidates(std::span<const uint8_t> game_bytes, TextEncoding current) {
  std::vector<std::string> out;
  // Pure ASCII gets no candidates, so an empty list means there is no other reading to try.
  if (std::all_of(game_bytes.begin(), game_bytes.end(), [](uint8_t b) { return b < 0x80; })) return out;
  using E = TextEncoding;
  std::vector<E> order;
  // The current encoding is left out of each order. Shift-JIS comes first in all the others, and
  // GBK when Shift-JIS is the current one.
  switch (current) {
    case E::ShiftJis: order = {E::Gbk, E::Cp949, E::Cp1251, E::Utf8}; break;
    case E::Gbk: order = {E::ShiftJis, E::Cp949, E::Cp1251, E::Utf8}; break;
    case E::Cp949: order = {E::ShiftJis, E::Gbk, E::Cp1251, E::Utf8}; break;
    case E::Cp1251: order = {E::ShiftJis, E::Utf8, E::Gbk, E::Cp949}; break;
    case E::Utf8: order = {E::ShiftJis, E::Cp1251, E::Gbk, E::Cp949}; break;
  }
  for (E e : order) {
    std::string text = to_slash_string(encoding::decode(game_bytes, e));
    // Two encodings can yield the same text; it is kept once, at its earliest place in the order.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

std::optional<std::string> alternate_decoding(std::span<const uint8_t> game_bytes, TextEncoding current) {
  if (std::all_of(game_bytes.begin(), game_bytes.end(), [](uint8_t b) { return b < 0x80; })) return std::nullopt;
  // The same choice as the first candidate of path_candidates, for a caller that wants a single
  // second guess.
  TextEncoding e = current == TextEncoding::ShiftJis ? TextEncoding::Gbk : TextEncoding::ShiftJis;
  return to_slash_string(encoding::decode(game_bytes, e));
}

std::optional<std::string> extension_of(std::string_view text) {
  std::size_t dot = text.rfind('.');
  // No dot gives nothing, while a trailing dot gives an empty extension: "a" and "a." differ.
  // "a.tar.gz" gives "gz", in the case it was written.
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(dot + 1));
}

std::optional<std::string> strip_prefix_ci(std::string_view text, std::string_view prefix) {
  std::u32string t = utf8::decode(text);
  std::u32string p = utf8::decode(prefix);
  if (t.size() < p.size()) return std::nullopt;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Matching goes character by character, so the rest starts at the prefix's length in the
    // original text and keeps its own case. Each side is a string because one character may
    // lowercase to two.
    std::u32string a, b;
    append_lower(a, t[i]);
    append_lower(b, p[i]);
    if (a != b) return std::nullopt;
  }
  return utf8::encode(t.substr(p.size()));
}

}  // namespace core::hostpath
