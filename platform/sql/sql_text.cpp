// Tokenises statement text, quotes the names SQLite would misread and parses CREATE TABLE and PACK.
#include "platform/sql/sql_text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace vsql {
namespace {

// Kinds of token: digit_ident is a name that begins with digits, quoted is a name in double
// quotes, brackets or backticks, and string is a single-quoted literal.
enum class Tok { space, ident, digit_ident, quoted, string, number, punct };

// Text keeps the spelling of the source, so rendering the tokens in order gives back the
// statement; upper is filled only for names and is what keyword and name tests compare.
struct Token {
    Tok kind;
    std::string text;
    std::string upper;  // identifiers: upper case, without quotes
};

// The classes of the "C" locale, which the program keeps, without a library call per character.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A blank or any of tab, line feed, vertical tab, form feed and carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only ASCII letters, digits, underscore and dollar: any other byte, including each byte of a
// non-ASCII character, becomes a one-character punct token.
bool ident_char(char c) { return is_alnum(c) || c == '_' || c == '$'; }

// Changes only ASCII a to z and works on a copy, so other bytes pass unchanged.
std::string to_upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Each character of the input falls into exactly one token and the tokens keep input order, so
// joining their text rebuilds the statement; an unterminated literal or quoted name runs to the
// end of the text.
std::vector<Token> tokenize(const std::string& s)
{
    std::vector<Token> out;
    // A token every two or three characters in the statements of the system (a blank after each comma).
    out.reserve(s.size() / 2 + 8);
    std::size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        std::size_t start = i;
        if (is_space(c)) {
            while (i < n && is_space(s[i])) ++i;
            out.push_back({Tok::space, s.substr(start, i - start), {}});
        } else if (c == '\'') {
            ++i;
            while (i < n) {
                if (s[i] == '\'') {
                    // A doubled quote stays inside the literal, so 'it''s' is one string token.
                    if (i + 1 < n && s[i + 1] == '\'') i += 2;
                    else { ++i; break; }
                } else ++i;
            }
            out.push_back({Tok::string, s.substr(start, i - start), {}});
        } else if (c == '"' || c == '[' || c == '`') {
            // A bracket closes with its partner; double quote and backtick close with themselves.
            char close = c == '[' ? ']' : c;
            ++i;
            while (i < n && s[i] != close) ++i;
            // The inner text is taken before stepping past the closing character, so an unclosed
            // name keeps everything up to the end as its inner text.
            std::string inner = s.substr(start + 1, i - start - 1);
            if (i < n) ++i;
            out.push_back({Tok::quoted, s.substr(start, i - start), to_upper(inner)});
        } else if (is_digit(c) ||
                   (c == '.' && i + 1 < n && is_digit(s[i + 1]))) {
            while (i < n && is_digit(s[i])) ++i;
            if (i < n && s[i] == '.') {
                ++i;
                while (i < n && is_digit(s[i])) ++i;
            }
            // An exponent is taken only when a digit follows the e and its optional sign;
            // otherwise the e is left for the name test below.
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                std::size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
                if (j < n && is_digit(s[j])) {
                    i = j;
                    while (i < n && is_digit(s[i])) ++i;
                }
            }
            // Letters straight after the digits make one name when no point lies between start and
            // here: 123TMP becomes a digit_ident, while in 1.5X the point keeps 1.5 a number and X
            // becomes a name of its own.
            if (i < n && ident_char(s[i]) && s.find('.', start) >= i) {
                // A name that begins with digits, such as a per-process table.
                while (i < n && ident_char(s[i])) ++i;
                std::string t = s.substr(start, i - start);
                std::string up = to_upper(t);
                out.push_back({Tok::digit_ident, std::move(t), std::move(up)});
            } else {
                out.push_back({Tok::number, s.substr(start, i - start), {}});
            }
        } else if (ident_char(c)) {
            while (i < n && ident_char(s[i])) ++i;
            std::string t = s.substr(start, i - start);
            std::string up = to_upper(t);
            out.push_back({Tok::ident, std::move(t), std::move(up)});
        } else {
            // Operators of two characters such as <= become two tokens; since render appends them
            // without a gap, SQLite still reads them together.
            ++i;
            out.push_back({Tok::punct, std::string(1, c), {}});
        }
    }
    return out;
}

// Keywords of the statements the system writes; every other word that SQLite
// reserves can only be a column name here and gets quoted.
const std::set<std::string>& dialect_keywords()
{
    // Built once on first use and shared by every later call.
    static const std::set<std::string> words = {
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "IN", "LIKE", "ESCAPE", "IS", "NULL", "BETWEEN",
        "ORDER", "BY", "ASC", "DESC", "DISTINCT", "ALL", "UNION", "INTERSECT", "EXCEPT", "INSERT", "INTO",
        "VALUES", "UPDATE", "SET", "DELETE", "CREATE", "TABLE", "AS", "GROUP", "HAVING", "LIMIT", "OFFSET",
        "JOIN", "INNER", "LEFT", "OUTER", "CROSS", "NATURAL", "ON", "USING", "CASE", "WHEN", "THEN", "ELSE",
        "END", "EXISTS", "COLLATE", "CAST", "GLOB", "ISNULL", "NOTNULL", "REPLACE", "PRIMARY", "KEY",
        "DEFAULT", "UNIQUE", "CHECK", "EXPLAIN", "QUERY", "PLAN", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"};
    return words;
}

// Only a name; callers treat it as an aggregate call when an opening parenthesis follows it.
bool is_aggregate(const std::string& upper)
{
    return upper == "COUNT" || upper == "MAX" || upper == "MIN" || upper == "SUM" || upper == "AVG" ||
           upper == "TOTAL" || upper == "GROUP_CONCAT";
}

// Appends the token as SQLite is to read it.
void render(const Token& t, std::string& out)
{
    // Names that begin with digits are always quoted; a plain word is quoted only when SQLite
    // counts it as a keyword and the system's own statements do not use it as one, so a column
    // named INDEX is written as "INDEX". Quoted names, literals and numbers pass unchanged.
    const bool quoted = t.kind == Tok::digit_ident ||
                        (t.kind == Tok::ident && sqlite3_keyword_check(t.text.c_str(), static_cast<int>(t.text.size())) &&
                         !dialect_keywords().count(t.upper));
    if (quoted) out += '"';
    out += t.text;
    if (quoted) out += '"';
}

bool is_name(const Token& t) { return t.kind == Tok::ident || t.kind == Tok::digit_ident || t.kind == Tok::quoted; }

// Significant tokens (no blanks), with their positions in the full list.
struct Cursor {
    // A reference: the token list must outlive the cursor.
    const std::vector<Token>& all;
    // Positions in all of the tokens that are not blanks; pos indexes this list, not all.
    std::vector<std::size_t> idx;
    std::size_t pos = 0;
    explicit Cursor(const std::vector<Token>& tokens) : all(tokens)
    {
        for (std::size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].kind != Tok::space) idx.push_back(i);
    }
    bool done() const { return pos >= idx.size(); }
    // Null past the end, so callers can test a look-ahead without a bounds check.
    const Token* peek(std::size_t ahead = 0) const
    {
        return pos + ahead < idx.size() ? &all[idx[pos + ahead]] : nullptr;
    }
    const Token* next() { return done() ? nullptr : &all[idx[pos++]]; }
    // Matches only an unquoted name, against the upper-case form, so w must be given in upper
    // case.
    bool accept_word(const char* w)
    {
        const Token* t = peek();
        if (t && t->kind == Tok::ident && t->upper == w) { ++pos; return true; }
        return false;
    }
    // Punct tokens hold one character, so comparing the first one is the whole test.
    bool accept_punct(char c)
    {
        const Token* t = peek();
        if (t && t->kind == Tok::punct && t->text[0] == c) { ++pos; return true; }
        return false;
    }
};

// Drops the first and last character of a quoted name, so [LOT] and "LOT" both give LOT; other
// names come back as written.
std::string name_of(const Token& t) { return t.kind == Tok::quoted ? t.text.substr(1, t.text.size() - 2) : t.text; }

// Only plain digits of at most four characters, so stoi cannot overflow; 1.5 and 1e3 are refused,
// and 0012 reads as 12.
bool read_int(Cursor& c, int& out)
{
    const Token* t = c.next();
    if (!t || t->kind != Tok::number || t->text.find_first_not_of("0123456789") != std::string::npos ||
        t->text.size() > 4)
        return false;
    out = std::stoi(t->text);
    return true;
}

// Reads, after CREATE TABLE, a name and a list of columns of the form NAME TYPE(width[,scale])
// [NOT NULL | NULL], with one optional semicolon at the end. The first problem sets st.error and
// stops, leaving the columns read so far in st.columns.
void parse_create(Cursor& c, StatementText& st)
{
    const Token* name = c.next();
    if (!name || !is_name(*name)) { st.error = "CREATE TABLE needs a table name"; return; }
    st.table = to_upper(name_of(*name));
    if (!c.accept_punct('(')) { st.error = "CREATE TABLE needs a column list"; return; }
    std::set<std::string> seen;
    for (;;) {
        const Token* col = c.next();
        const Token* type = c.next();
        // The type must be an unquoted word, which the tests below compare by its upper-case form.
        if (!col || !is_name(*col) || !type || type->kind != Tok::ident) { st.error = "Bad column definition"; return; }
        DbfColumnDef def;
        def.name = to_upper(name_of(*col));
        // The ten-character limit comes on top of valid_table_name, which checks only the
        // characters and a limit of 64.
        if (def.name.empty() || def.name.size() > 10 || !valid_table_name(def.name)) {
            st.error = "Column name " + def.name + " is not a valid dBase field name (at most 10 letters, digits or _)";
            return;
        }
        // Names are compared after upper-casing, so lot and LOT count as the same column.
        if (!seen.insert(def.name).second) { st.error = "Column " + def.name + " is named twice"; return; }
        int a = 0, b = 0;
        bool has_b = false;
        if (!c.accept_punct('(') || !read_int(c, a)) { st.error = "Column " + def.name + " needs a width"; return; }
        if (c.accept_punct(',')) {
            if (!read_int(c, b)) { st.error = "Bad scale for column " + def.name; return; }
            has_b = true;
        }
        if (!c.accept_punct(')')) { st.error = "Bad type of column " + def.name; return; }
        if (type->upper == "CHAR" || type->upper == "CHARACTER" || type->upper == "VARCHAR") {
            // A text column takes a single width from 1 to 254 and no scale.
            if (has_b || a < 1 || a > 254) { st.error = "Bad width for text column " + def.name; return; }
            def.type = 'C';
            def.width = a;
        } else if (type->upper == "NUMERIC" || type->upper == "DECIMAL") {
            // Width from 1 to 20; a scale above zero must leave at least two places: NUMERIC(5,3)
            // passes, NUMERIC(5,4) is refused, and a scale of 0 is allowed at any width.
            if (a < 1 || a > 20 || b < 0 || (b > 0 && b > a - 2)) { st.error = "Bad precision for column " + def.name; return; }
            def.type = 'N';
            def.width = a;
            def.decimals = b;
        } else {
            st.error = "Unsupported column type " + type->text;
            return;
        }
        // NOT NULL and NULL are both accepted but not recorded in the column definition.
        if (c.accept_word("NOT")) {
            if (!c.accept_word("NULL")) { st.error = "Bad column definition"; return; }
        } else {
            c.accept_word("NULL");
        }
        st.columns.push_back(def);
        if (c.accept_punct(',')) continue;
        if (c.accept_punct(')')) break;
        st.error = "Bad column list";
        return;
    }
    c.accept_punct(';');
    if (!c.done()) st.error = "Unexpected text after CREATE TABLE";
}

// The index of the FROM of a plain one-table row query, or npos.
std::size_t simple_query_from(const std::vector<Token>& tokens)
{
    // Walks the tokens with a count of parenthesis depth. An aggregate call at any depth rejects
    // the query, as do DISTINCT or ALL after SELECT and, at depth 0, any set operator, GROUP,
    // HAVING or JOIN. Between FROM and the first WHERE, ORDER or LIMIT there may be no comma and
    // one or two names besides AS: SELECT A FROM T X WHERE B = 1 gives the position of FROM, while
    // FROM T, U gives npos.
    std::size_t npos = std::string::npos;
    int depth = 0;
    std::size_t from = npos;
    int names_after_from = 0;
    bool first = true, in_from = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Tok::space) continue;
        if (t.kind == Tok::punct && t.text == "(") { ++depth; continue; }
        if (t.kind == Tok::punct && t.text == ")") { --depth; continue; }
        if (t.kind == Tok::ident && is_aggregate(t.upper)) {
            std::size_t j = i + 1;
            while (j < tokens.size() && tokens[j].kind == Tok::space) ++j;
            if (j < tokens.size() && tokens[j].text == "(") return npos;
        }
        if (depth != 0) continue;
        if (first) {
            first = false;
            if (t.upper != "SELECT") return npos;
            std::size_t j = i + 1;
            while (j < tokens.size() && tokens[j].kind == Tok::space) ++j;
            if (j < tokens.size() && (tokens[j].upper == "DISTINCT" || tokens[j].upper == "ALL")) return npos;
            continue;
        }
        if (t.kind == Tok::ident &&
            (t.upper == "UNION" || t.upper == "INTERSECT" || t.upper == "EXCEPT" || t.upper == "GROUP" ||
             t.upper == "HAVING" || t.upper == "JOIN"))
            return npos;
        // Only the first FROM at depth 0 counts; a FROM inside parentheses is skipped by the depth
        // test above.
        if (t.kind == Tok::ident && t.upper == "FROM" && from == npos) {
            from = i;
            in_from = true;
            continue;
        }
        if (in_from) {
            if (t.kind == Tok::punct && t.text == ",") return npos;
            if (t.kind == Tok::ident && (t.upper == "WHERE" || t.upper == "ORDER" || t.upper == "LIMIT")) {
                in_from = false;
                continue;
            }
            if (is_name(t) && t.upper != "AS") ++names_after_from;
        }
    }
    if (from == npos || names_after_from < 1 || names_after_from > 2) return npos;
    return from;
}

}  // namespace

bool valid_table_name(const std::string& name)
{
    // Used for column names as well as table names; std::isalnum follows the current locale.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Words that make a query's rows depend on more than each row of its table alone.
bool beyond_rows(const Token& t)
{
    // Any of these words at any depth, or a semicolon, means the query's rows cannot be grown from
    // new rows alone.
    static const std::set<std::string> words = {"LIMIT", "OFFSET", "OVER", "WINDOW", "WITH", "VALUES", "GROUP", "HAVING",
                                                "UNION", "INTERSECT", "EXCEPT", "JOIN", "COLLATE", "RANDOM"};
    return (t.kind == Tok::ident && words.count(t.upper)) || (t.kind == Tok::punct && t.text == ";");
}

// Returns rows when simple_from found a plain one-table query, and distinct_values for a single
// SELECT DISTINCT on one table, perhaps with an alias, whose ORDER BY covers every selected item;
// none otherwise. Requiring exactly one SELECT rules out any subquery.
StatementText::Growth growth_of(const std::vector<Token>& tokens, std::size_t simple_from)
{
    std::vector<const Token*> words;  // at depth 0 or not, without blanks
    int selects = 0;
    for (const Token& t : tokens) {
        if (t.kind == Tok::space) continue;
        if (beyond_rows(t)) return StatementText::Growth::none;
        if (t.kind == Tok::ident && t.upper == "SELECT") ++selects;
        words.push_back(&t);
    }
    if (selects != 1) return StatementText::Growth::none;
    if (simple_from != std::string::npos) return StatementText::Growth::rows;
    // SELECT DISTINCT items FROM table [alias] [WHERE ...] ORDER BY terms
    if (words.size() < 2 || words[1]->upper != "DISTINCT") return StatementText::Growth::none;
    // Each item is its words in upper case, each followed by a blank: SELECT DISTINCT LOT, WAFER
    // gives LOT and WAFER, each with a trailing blank.
    std::vector<std::string> items(1), terms;
    std::size_t i = 2;
    int depth = 0;
    for (; i < words.size(); ++i) {
        const Token& t = *words[i];
        if (t.kind == Tok::punct && t.text == "(") ++depth;
        if (t.kind == Tok::punct && t.text == ")") --depth;
        if (t.kind == Tok::ident && is_aggregate(t.upper) && i + 1 < words.size() && words[i + 1]->text == "(")
            return StatementText::Growth::none;
        if (depth == 0 && t.kind == Tok::ident && t.upper == "FROM") break;
        if (depth == 0 && t.kind == Tok::punct && t.text == ",") items.emplace_back();
        else items.back() += (t.upper.empty() ? t.text : t.upper) + " ";
    }
    // One table, perhaps with an alias, then WHERE or ORDER.
    std::size_t names = 0;
    // Between FROM and WHERE or ORDER only names may stand; any punct, such as a comma between
    // tables, refuses the query.
    for (++i; i < words.size() && !(words[i]->kind == Tok::ident && (words[i]->upper == "WHERE" || words[i]->upper == "ORDER")); ++i) {
        if (words[i]->kind == Tok::punct) return StatementText::Growth::none;
        if (words[i]->upper != "AS") ++names;
    }
    if (names < 1 || names > 2) return StatementText::Growth::none;
    depth = 0;
    // Terms are gathered only after ORDER BY; ASC and DESC are left out of them, so ORDER BY 2
    // DESC, LOT gives the terms 2 and LOT, each with a trailing blank.
    for (; i < words.size(); ++i) {
        const Token& t = *words[i];
        if (t.kind == Tok::punct && t.text == "(") ++depth;
        if (t.kind == Tok::punct && t.text == ")") --depth;
        if (t.kind == Tok::ident && is_aggregate(t.upper) && i + 1 < words.size() && words[i + 1]->text == "(")
            return StatementText::Growth::none;
        if (depth == 0 && t.kind == Tok::ident && t.upper == "ORDER" && i + 1 < words.size() && words[i + 1]->upper == "BY") {
            terms.emplace_back();
            ++i;
            continue;
        }
        if (terms.empty()) continue;
        if (depth == 0 && t.kind == Tok::punct && t.text == ",") terms.emplace_back();
        else if (!(t.kind == Tok::ident && (t.upper == "ASC" || t.upper == "DESC"))) terms.back() += (t.upper.empty() ? t.text : t.upper) + " ";
    }
    // Each item is ordered by: by its place or by the same words.
    std::vector<bool> ordered(items.size(), false);
    for (const std::string& term : terms) {
        const int place = std::atoi(term.c_str());
        // A term is a place only when it is exactly that number, so 2+1 is not a place. Going on
        // from the examples: 2 marks WAFER and LOT matches LOT, so every item is ordered. A term
        // spelled otherwise, such as T.LOT (T . LOT after tokenising), matches no item.
        if (place >= 1 && static_cast<std::size_t>(place) <= items.size() && term == std::to_string(place) + " ") ordered[place - 1] = true;
        for (std::size_t k = 0; k < items.size(); ++k)
            if (items[k] == term) ordered[k] = true;
    }
    const bool all = !terms.empty() && std::find(ordered.begin(), ordered.end(), false) == ordered.end();
    return all ? StatementText::Growth::distinct_values : StatementText::Growth::none;
}

// Tokenises once. CREATE TABLE, PACK and the plain DROP TABLE return early with st.sql left empty.
// Every other statement is rendered into st.sql, and a simple one-table query is also rendered
// into sql_with_rowid.
StatementText read_statement(const std::string& sql)
{
    StatementText st;
    std::vector<Token> tokens = tokenize(sql);
    // Every name in the statement, in upper case and without quotes, wherever it stands.
    for (const Token& t : tokens)
        if (is_name(t)) st.identifiers.push_back(t.upper);
    Cursor c(tokens);
    const Token* first = c.peek();
    std::string word = first && first->kind == Tok::ident ? first->upper : "";
    if (word == "CREATE" && c.peek(1) && c.peek(1)->upper == "TABLE") {
        st.kind = StatementText::Kind::create_table;
        c.next();
        c.next();
        parse_create(c, st);
        if (st.error.empty() && !valid_table_name(st.table)) st.error = "Invalid table name " + st.table;
        return st;
    }
    if (word == "PACK") {
        st.kind = StatementText::Kind::pack;
        c.next();
        const Token* name = c.next();
        if (!name || !is_name(*name)) { st.error = "PACK needs a table name"; return st; }
        st.table = to_upper(name_of(*name));
        c.accept_punct(';');
        if (!c.done()) st.error = "Unexpected text after PACK";
        else if (!valid_table_name(st.table)) st.error = "Invalid table name " + st.table;
        return st;
    }
    if (word == "DROP" && c.peek(1) && c.peek(1)->upper == "TABLE") {
        // Only the plain form is the engine's own; anything else goes to SQLite, which reports it.
        Cursor d = c;
        d.next();
        d.next();
        bool if_exists = false;
        if (d.peek() && d.peek()->upper == "IF" && d.peek(1) && d.peek(1)->upper == "EXISTS") {
            d.next();
            d.next();
            if_exists = true;
        }
        const Token* name = d.next();
        if (name && is_name(*name)) {
            d.accept_punct(';');
            if (d.done() && valid_table_name(to_upper(name_of(*name)))) {
                st.kind = StatementText::Kind::drop_table;
                st.table = to_upper(name_of(*name));
                st.if_exists = if_exists;
                return st;
            }
        }
    }
    // Counts the row tuples of VALUES and takes the target name, or the names read after SELECT,
    // then goes on to be rendered with kind other.
    if (word == "INSERT") {
        bool into = false, select = false, values = false;
        int depth = 0;
        for (const Token& t : tokens) {
            if (t.kind == Tok::punct && t.text == ")") --depth;
            // Depth is tested before the increment, so only top-level tuples after VALUES count:
            // VALUES (1,'a'), (2,'b') gives 2, and a column list before VALUES gives nothing.
            if (t.kind == Tok::punct && t.text == "(" && depth++ == 0 && values && !select) ++st.insert_rows;
            if (select && is_name(t)) st.insert_reads.push_back(t.upper);
            else if (t.kind == Tok::ident && t.upper == "SELECT") select = true;
            else if (depth == 0 && t.kind == Tok::ident && t.upper == "VALUES") values = true;
            else if (into && st.insert_into.empty() && is_name(t)) st.insert_into = t.upper;
            else if (t.kind == Tok::ident && t.upper == "INTO") into = true;
        }
        // With a SELECT, rows come from the query, so the tuple count is dropped; with neither
        // SELECT nor VALUES, the target name is cleared.
        if (select) st.insert_rows = 0;
        if (!select && !values) st.insert_into.clear();
    }
    // Only a statement whose first word is SELECT is a query; one that begins with WITH or a
    // parenthesis is other.
    st.kind = word == "SELECT" ? StatementText::Kind::query : StatementText::Kind::other;
    std::size_t from = st.kind == StatementText::Kind::query ? simple_query_from(tokens) : std::string::npos;
    if (st.kind == StatementText::Kind::query) st.growth = growth_of(tokens, from);
    st.sql.reserve(sql.size() + 16);
    // sql_with_rowid copies the rendered text up to FROM, adds , _ROWID_ and then follows the
    // rendering of each token from FROM on: SELECT A FROM T gives SELECT A , _ROWID_ FROM T. When
    // from is npos it stays empty.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i == from) {
            st.sql_with_rowid = st.sql;
            if (!st.sql_with_rowid.empty() && st.sql_with_rowid.back() != ' ') st.sql_with_rowid += ' ';
            st.sql_with_rowid += ", _ROWID_ ";
        }
        const std::size_t start = st.sql.size();
        render(tokens[i], st.sql);
        if (from != std::string::npos && i >= from) st.sql_with_rowid.append(st.sql, start, std::string::npos);
    }
    return st;
}

}  // namespace vsql
