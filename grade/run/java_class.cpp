// The class a Java source runs, read as code: comments, strings, character
// literals and text blocks are skipped, so "// public class not Main" names
// nothing. The run starts the public top-level type; with none public, the
// only one, or else the first that declares a static void main. A package
// line qualifies the name, which is what the jar's manifest must hold.
#include <cctype>

#include "run/languages.h"

namespace {

struct JavaType {
  std::string name;
  bool is_public = false;
  bool declares_main = false;
};

// One token of the source: a word (identifier or keyword, digits included)
// or a single character of punctuation. Literals and comments are no tokens.
struct Lexer {
  const std::string& text;
  std::size_t at = 0;

  bool word_byte(unsigned char c) const { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

  // Past a quoted literal that opened with `quote` at `at`.
  void skip_quoted(char quote) {
    for (++at; at < text.size() && text[at] != quote; ++at) {
      if (text[at] == '\\') ++at;
      else if (text[at] == '\n' || text[at] == '\r') return;  // unclosed: javac says so
    }
    ++at;
  }

  void skip_text_block() {
    std::size_t end = text.find("\"\"\"", at + 3);
    for (; end != std::string::npos && text[end - 1] == '\\'; end = text.find("\"\"\"", end + 1)) {}
    at = end == std::string::npos ? text.size() : end + 3;
  }

  // The next token, "" at the end.
  std::string next() {
    while (at < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[at]);
      if (std::isspace(c)) ++at;
      else if (text.compare(at, 2, "//") == 0) at = text.find_first_of("\r\n", at);
      else if (text.compare(at, 2, "/*") == 0) {
        std::size_t end = text.find("*/", at + 2);
        at = end == std::string::npos ? text.size() : end + 2;
      } else if (text.compare(at, 3, "\"\"\"") == 0) skip_text_block();
      else if (c == '"' || c == '\'') skip_quoted(static_cast<char>(c));
      else break;
      if (at == std::string::npos) at = text.size();
    }
    if (at >= text.size()) return "";
    std::size_t start = at;
    if (!word_byte(static_cast<unsigned char>(text[at]))) return text.substr(at++, 1);
    while (at < text.size() && word_byte(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
  }
};

bool is_type_keyword(const std::string& w) {
  return w == "class" || w == "interface" || w == "enum" || w == "record";
}

struct Reading {
  std::string package;
  std::vector<JavaType> types;
};

// The package and the top-level types, each with whether it is public and
// declares a method `static ... void main(`.
Reading read_types(const std::string& source) {
  Lexer lex{source};
  Reading r;
  int braces = 0, parens = 0;
  bool is_public = false;            // since the last declaration's start
  bool is_static = false, is_void = false;  // within a member of a top-level type
  std::string before, token;
  JavaType* current = nullptr;       // the top-level type whose body is open
  bool naming = false;               // the next word names a top-level type
  bool named = false;                // a type was named since the last body
  while (!(token = lex.next()).empty()) {
    if (token == "(") ++parens;
    else if (token == ")") --parens;
    if (parens > 0 && token != "(") {
      before = token;
      continue;
    }
    if (braces == 0) {
      if (naming && lex.word_byte(static_cast<unsigned char>(token[0]))) {
        r.types.push_back({token, is_public, false});
        naming = false;
        named = true;
      } else if (token == "package") {
        r.package.clear();
        for (std::string part = lex.next(); !part.empty() && part != ";"; part = lex.next())
          r.package += part;
      } else if (token == "public") {
        is_public = true;
      } else if (is_type_keyword(token) && before != "." && before != "@") {
        naming = true;
      } else if (token == ";") {
        is_public = false;
      } else if (token == "{") {
        current = named ? &r.types.back() : nullptr;
        named = false;
        is_public = is_static = is_void = false;
      }
    } else if (braces == 1 && current) {
      if (token == "static") is_static = true;
      else if (token == "void") is_void = true;
      else if (token == "(" && before == "main" && is_static && is_void) current->declares_main = true;
      else if (token == ";" || token == "{" || token == "}") is_static = is_void = false;
    }
    if (token == "{") ++braces;
    else if (token == "}" && --braces == 0) {
      current = nullptr;
      is_public = false;
    }
    before = token;
  }
  return r;
}

std::string listed(const std::vector<JavaType>& types) {
  std::string out;
  for (std::size_t i = 0; i < types.size(); ++i)
    out += (i == 0 ? "" : i + 1 == types.size() ? " and " : ", ") + types[i].name;
  return out;
}

}  // namespace

bool java_class(const std::string& source, std::string* qualified, std::string* error) {
  Reading r = read_types(source);
  const JavaType* chosen = nullptr;
  for (const JavaType& t : r.types)
    if (t.is_public && !chosen) chosen = &t;
  if (!chosen && r.types.size() == 1) chosen = &r.types[0];
  for (const JavaType& t : r.types)
    if (!chosen && t.declares_main) chosen = &t;
  if (r.types.empty()) {
    *error = "no class to run: the source declares no class";
    return false;
  }
  if (!chosen) {
    *error = "no class to run: none of " + listed(r.types) +
             " is public or declares public static void main(String[] args)";
    return false;
  }
  if (!chosen->declares_main) {
    *error = "class " + chosen->name + " declares no method public static void main(String[] args)";
    return false;
  }
  *qualified = r.package.empty() ? chosen->name : r.package + "." + chosen->name;
  return true;
}
