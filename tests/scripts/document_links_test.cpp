// The links of the README, the documents it links to (docs/) and the benchmarks' page:
// every relative link names a file or folder of the clone that exists, and a link to a
// heading (#name) names a heading that the page holds, as the repository's web view
// makes its names. A page moved or a heading renamed breaks such a link silently
// otherwise.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that are prose: fenced blocks and lines indented as code (four blanks or
// more) are left out (as empty lines, so that line numbers hold), and so are code spans.
std::vector<std::string> prose_lines(const std::string &text) {
  std::vector<std::string> lines = lines_of(text);
  bool fenced = false;
  for (std::string &line : lines) {
    const bool fence = line.compare(0, 3, "```") == 0;
    if (fence) fenced = !fenced;
    if (fence || fenced || line.compare(0, 4, "    ") == 0) {
      line.clear();
      continue;
    }
    std::string prose;
    bool in_code = false;
    for (const char c : line) {
      if (c == '`')
        in_code = !in_code;
      else if (!in_code)
        prose += c;
    }
    line = prose;
  }
  return lines;
}

// The name the repository's web view gives a heading: lower case, punctuation left out
// (letters, digits, blanks, '-' and '_' stay; so do the bytes of letters beyond ASCII),
// blanks made '-'.
std::string heading_name(const std::string &heading) {
  std::string name;
  for (const unsigned char c : heading) {
    if (c >= 0x80 || isalnum(c) || c == '-' || c == '_')
      name += static_cast<char>(tolower(c));
    else if (c == ' ')
      name += '-';
  }
  return name;
}

// Every heading's name on the page; a name that comes again gets "-1", "-2" ... as there.
std::set<std::string> heading_names(const std::string &text) {
  std::set<std::string> names;
  std::map<std::string, int> seen;
  for (const std::string &line : prose_lines(text)) {
    size_t level = 0;
    while (level < line.size() && line[level] == '#') ++level;
    if (level == 0 || level > 6 || level >= line.size() || line[level] != ' ') continue;
    std::string heading = line.substr(level + 1);
    while (!heading.empty() && (heading.back() == ' ' || heading.back() == '#')) heading.pop_back();
    const std::string name = heading_name(heading);
    const int count = seen[name]++;
    names.insert(count == 0 ? name : name + "-" + std::to_string(count));
  }
  return names;
}

struct link {
  int line;
  std::string target;
};

// The targets of the page's inline links and images, "[text](target)", in prose.
std::vector<link> links_of(const std::string &text) {
  std::vector<link> found;
  const std::vector<std::string> lines = prose_lines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string &line = lines[n];
    for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
      const size_t end = line.find(')', at + 2);
      if (end == std::string::npos) continue;
      std::string target = line.substr(at + 2, end - at - 2);
      // A link may carry a title after a blank: [text](target "title").
      target = target.substr(0, target.find(' '));
      if (!target.empty()) found.push_back({static_cast<int>(n + 1), target});
    }
  }
  return found;
}

bool has_scheme(const std::string &target) {
  const size_t colon = target.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (!isalpha(static_cast<unsigned char>(target[i]))) return false;
  }
  return true;
}

// The broken links of the page `page` -> one line each, "PAGE:LINE: TARGET: why". Links
// with a scheme (https:, mailto:) go elsewhere and are not checked.
std::vector<std::string> broken_links(const fs::path &page) {
  std::vector<std::string> broken;
  const std::string text = read_text(page);
  for (const link &l : links_of(text)) {
    if (has_scheme(l.target)) continue;
    const size_t hash = l.target.find('#');
    const std::string file = l.target.substr(0, hash);
    const std::string anchor = hash == std::string::npos ? "" : l.target.substr(hash + 1);
    const std::string where = page.string() + ":" + std::to_string(l.line) + ": " + l.target + ": ";
    if (!file.empty() && file[0] == '/') {
      broken.push_back(where + "an absolute path, which no other clone has");
      continue;
    }
    const fs::path named = file.empty() ? page : page.parent_path() / file;
    std::error_code error;
    if (!fs::exists(named, error)) {
      broken.push_back(where + "no such file");
      continue;
    }
    if (anchor.empty()) continue;
    if (named.extension() != ".md" || fs::is_directory(named)) {
      broken.push_back(where + "a heading named in a page that is not a Markdown file");
      continue;
    }
    if (heading_names(read_text(named)).count(anchor) == 0) broken.push_back(where + "no such heading");
  }
  return broken;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

TEST(document_links, every_relative_link_of_the_readme_the_docs_and_the_benchmarks_page_holds) {
  const fs::path top = VELLMORA_SOURCE_DIR;
  std::vector<fs::path> pages = {top / "README.md", top / "bench" / "README.md"};
  for (const fs::directory_entry &entry : fs::directory_iterator(top / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  size_t links = 0;
  std::vector<std::string> broken;
  for (const fs::path &page : pages) {
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    links += links_of(read_text(page)).size();
    for (const std::string &line : broken_links(page)) broken.push_back(line);
  }
  // The README links to each of docs/: a page list that came out empty checks nothing.
  EXPECT_GE(pages.size(), 4u);
  EXPECT_GE(links, pages.size());
  EXPECT_TRUE(broken.empty()) << joined(broken);
}

TEST(document_links, a_link_to_a_missing_file_or_heading_is_found_and_code_is_not_a_link) {
  scratch_directory scratch;
  fs::create_directories(fs::path(scratch.path()) / "docs");
  scratch.write_file("docs/other.md",
                     "# Other\n\n## Stops: ^C, TERM and hang-ups\n\n## The server's files\n\n## Twice\n\n## Twice\n");
  struct link_case {
    const char *what;
    const char *line;
    bool broken;
  };
  const link_case cases[] = {
      {"a page that exists", "see [other](docs/other.md).", false},
      {"a folder that exists", "see [docs](docs/).", false},
      {"a page that does not exist", "see [gone](docs/gone.md).", true},
      {"a heading with punctuation", "[stops](docs/other.md#stops-c-term-and-hang-ups)", false},
      {"a heading with an apostrophe", "[files](docs/other.md#the-servers-files)", false},
      {"a heading that comes twice, the second", "[twice](docs/other.md#twice-1)", false},
      {"a heading the page does not hold", "[stops](docs/other.md#stops)", true},
      {"a heading of this page", "[here](#this-page)", false},
      {"a heading this page does not hold", "[here](#elsewhere)", true},
      {"an absolute path", "[abs](/etc/passwd)", true},
      {"a link with a title", "[other](docs/other.md \"the other page\")", false},
      {"a web address", "[web](https://example.org/gone.md)", false},
      {"a code span", "`[gone](docs/gone.md)`", false},
      {"a line indented as code", "    [gone](docs/gone.md)", false},
      {"a fenced block", "```\n[gone](docs/gone.md)\n```", false},
      {"the second of two links on a line", "[other](docs/other.md) and [gone](docs/gone.md)", true},
  };
  for (const link_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = scratch.write_file("page.md", std::string("# This page\n\n") + c.line + "\n");
    const std::vector<std::string> broken = broken_links(page);
    EXPECT_EQ(!broken.empty(), c.broken) << joined(broken);
    if (c.broken) {
      ASSERT_EQ(broken.size(), 1u) << joined(broken);
      EXPECT_EQ(broken[0].rfind(page + ":3: ", 0), 0u) << broken[0];
    }
  }
}

}  // namespace
