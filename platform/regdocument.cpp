#include "platform/regdocument.h"

#include <utility>

namespace platform {

using regfile::EqualsIgnoringCase;
using regfile::Record;

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool HasByteOrderMark(const std::string& text) { return text.compare(0, 3, kByteOrderMark) == 0; }

// path lies below (or is) ancestor, ignoring case.
bool IsAtOrBelow(const std::string& path, const std::string& ancestor) {
    if (ancestor.empty()) return true;
    if (path.size() < ancestor.size()) return false;
    if (!EqualsIgnoringCase(path.substr(0, ancestor.size()), ancestor)) return false;
    return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

}  // namespace

RegDocument::RegDocument(std::string text) : text_(std::move(text)) { Reload(); }

void RegDocument::Reload() {
    records_ = regfile::Scan(text_);
    hive_ = regfile::BuildHive(records_);
}

std::string RegDocument::EndingOf(const Record& r) const {
    if (r.end == r.begin || text_[r.end - 1] != '\n') return "";
    return r.end - r.begin >= 2 && text_[r.end - 2] == '\r' ? "\r\n" : "\n";
}

std::string RegDocument::EndingBefore(size_t at) const {
    for (const Record& r : records_)
        if (r.end == at && !EndingOf(r).empty()) return EndingOf(r);
    for (const Record& r : records_)
        if (!EndingOf(r).empty()) return EndingOf(r);
    return "\n";
}

void RegDocument::Splice(size_t begin, size_t end, const std::string& with) {
    if (begin == 0 && end > 0 && HasByteOrderMark(text_)) begin = 3;
    text_.replace(begin, end - begin, with);
}

void RegDocument::InsertLines(size_t at, const std::vector<std::string>& lines) {
    const std::string ending = EndingBefore(at);
    std::string insert;
    // The file's last line had no line end (a byte order mark alone is no line).
    if (at > 0 && text_[at - 1] != '\n' && !(at == 3 && HasByteOrderMark(text_))) insert = ending;
    for (const std::string& line : lines) insert += line + ending;
    text_.insert(at, insert);
}

bool RegDocument::EndsWithEmptyLine() const {
    if (records_.empty()) return true;  // an empty file, or a byte order mark alone
    const Record& last = records_.back();
    if (EndingOf(last).empty()) return false;
    for (size_t i = last.begin; i < last.end; ++i)
        if (text_[i] != ' ' && text_[i] != '\t' && text_[i] != '\r' && text_[i] != '\n') return false;
    return true;
}

void RegDocument::AppendSection(const std::string& path, const std::vector<std::string>& lines) {
    std::vector<std::string> block;
    if (!EndsWithEmptyLine()) block.push_back("");  // an empty line before the new section
    block.push_back(regfile::FormatSection(path));
    block.insert(block.end(), lines.begin(), lines.end());
    InsertLines(text_.size(), block);
}

bool RegDocument::AddKey(const std::string& path) {
    if (path.empty() || hive_.Find(path) != nullptr) return false;
    AppendSection(path, {});
    Reload();
    return true;
}

bool RegDocument::SetValue(const std::string& path, const regfile::Value& value) {
    const Record* current = nullptr;  // the line that gives the value now: the last one
    const Record* section = nullptr;  // the key's last section line
    for (const Record& r : records_) {
        if (r.kind == Record::Kind::Value && EqualsIgnoringCase(r.path, path) &&
            EqualsIgnoringCase(r.value.name, value.name))
            current = &r;
        if (r.kind == Record::Kind::Section && r.isKey && EqualsIgnoringCase(r.path, path)) section = &r;
    }
    if (current != nullptr) {
        if (current->value.type == value.type && current->value.data == value.data) return false;
        Splice(current->begin, current->end,
               regfile::FormatValue(current->value.name, value.type, value.data) + EndingOf(*current));
    } else if (section != nullptr) {
        // After the section's last value line, so that comments and empty lines before the next
        // section stay there.
        size_t at = section->end;
        for (const Record* r = section + 1; r != records_.data() + records_.size(); ++r) {
            if (r->kind == Record::Kind::Section) break;
            if (r->kind == Record::Kind::Value) at = r->end;
        }
        InsertLines(at, {regfile::FormatValue(value.name, value.type, value.data)});
    } else {
        AppendSection(path, {regfile::FormatValue(value.name, value.type, value.data)});
    }
    Reload();
    return true;
}

bool RegDocument::DeleteValue(const std::string& path, const std::string& name) {
    bool removed = false;
    for (auto r = records_.rbegin(); r != records_.rend(); ++r) {
        if (r->kind != Record::Kind::Value || !EqualsIgnoringCase(r->path, path) ||
            !EqualsIgnoringCase(r->value.name, name))
            continue;
        Splice(r->begin, r->end, "");
        removed = true;
    }
    if (removed) Reload();
    return removed;
}

bool RegDocument::KeyStaysWithout(const std::string& path, const std::string& removed) const {
    for (const Record& r : records_)
        if (r.kind == Record::Kind::Section && r.isKey && IsAtOrBelow(r.path, path) &&
            !IsAtOrBelow(r.path, removed))
            return true;
    return false;
}

bool RegDocument::DeleteKey(const std::string& path) {
    if (path.empty()) return false;
    // The key's own records: its section lines and the value lines under them.
    std::vector<const Record*> own;
    bool inside = false;
    for (const Record& r : records_) {
        if (r.kind == Record::Kind::Section) inside = r.isKey && EqualsIgnoringCase(r.path, path);
        if (inside && r.kind != Record::Kind::Other) own.push_back(&r);
    }
    if (own.empty()) return false;
    const std::string parent = regfile::ParentPath(own.front()->path);  // as the file spells it
    const bool keepParent = !parent.empty() && !KeyStaysWithout(parent, path);
    for (auto r = own.rbegin(); r != own.rend(); ++r) {
        const bool first = r + 1 == own.rend();
        Splice((*r)->begin, (*r)->end,
               first && keepParent ? regfile::FormatSection(parent) + EndingOf(**r) : std::string());
    }
    Reload();
    return true;
}

}  // namespace platform
