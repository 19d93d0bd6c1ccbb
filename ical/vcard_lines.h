#pragma once
// The content lines of vCard files (2.1, 3.0 and 4.0) taken apart: each
// contact as its properties, each with its group, name, parameters and value.
// Pure and linear in the length of the text.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvenar::ical {

/// One parameter of a property: "TYPE=work,voice" is TYPE with two values,
/// a quoted value ("work,voice") is one value without its quotes. A bare word
/// of vCard 2.1 ("HOME", "QUOTED-PRINTABLE") is a TYPE value, or an ENCODING
/// value for the encodings' names.
struct VcardParameter {
  std::string name;  ///< in upper case
  std::vector<std::string> values;
};

/// One property of a contact.
struct VcardProperty {
  size_t line = 0;    ///< the 1-based line it starts on
  std::string group;  ///< "item1" of "item1.X-ABDATE"; empty when it has none
  std::string name;   ///< in upper case: "BDAY", "X-ABLABEL"
  std::vector<VcardParameter> parameters;
  /// The value unfolded, with its quoted-printable encoding undone and in
  /// UTF-8 by its CHARSET (UTF-8 where it names none); its backslash escapes
  /// are left to the reader of the property. Empty for a base64 value.
  std::string value;
  /// False when the bytes are not in the charset the property names, or
  /// iconv does not know it; value is empty then.
  bool readable = true;

  /// The values of the parameter of that name (in any letter case), or
  /// nullptr when the property has none.
  const std::vector<std::string>* Parameter(std::string_view parameter_name) const;
  /// The first value of the parameter, or nullopt.
  std::optional<std::string> FirstValue(std::string_view parameter_name) const;
};

/// How many numbers of its lines that are no property a contact keeps.
inline constexpr size_t kUnreadableLinesNoted = 5;

/// One contact: the lines from a BEGIN:VCARD to its END:VCARD.
struct VcardContact {
  size_t first_line = 0;                  ///< the line of its BEGIN:VCARD
  std::string version;                    ///< the value of its VERSION, "" when it has none
  std::vector<VcardProperty> properties;  ///< BEGIN, END and VERSION left out
  /// Empty for a contact that was read; else what is wrong with it ("it has
  /// no END:VCARD", "line 7 holds no property" when not one line does).
  std::string problem;
  /// Lines of the contact that are no property (no name and colon): passed over.
  int unreadable_lines = 0;
  /// The numbers (1-based) of the first kUnreadableLinesNoted of them.
  std::vector<size_t> unreadable_line_numbers = {};
  /// Properties passed over because the reader's caller does not read them.
  size_t left_out = 0;
  /// True when the contact has more than kMaxContactProperties properties
  /// that the caller reads: properties holds the first of them only.
  bool too_many = false;
};

/// The most properties of one contact that the reader holds; the most
/// parameters of one property it holds, and values of one parameter: far
/// beyond any contact, and a bound on the memory one contact takes.
inline constexpr size_t kMaxContactProperties = 1000;
inline constexpr size_t kMaxPropertyParameters = 32;
inline constexpr size_t kMaxParameterValues = 32;

/// Which properties a reader of contacts holds, by name (in upper case).
using VcardPropertyFilter = std::function<bool(std::string_view name)>;

/// Calls each for the contacts of a vCard text in UTF-8 (or in the charsets
/// its properties name), one at a time in the order they stand, so that
/// only one contact is held at a time. Lines end in CR LF, LF or a CR alone.
/// A contact nested in another (the AGENT of vCard 2.1) is left out; a
/// BEGIN:VCARD inside a contact, other than after an AGENT without a value,
/// leaves the contact before it cut short. Only properties that keep (when
/// given) holds are held; the others are taken apart only as far as their
/// lines need, and counted in left_out. Memory is bounded by one contact's
/// held properties (kMaxContactProperties of at most kMaxPropertyParameters
/// parameters) and its longest logical line, beside the text.
void ReadVcardContacts(std::string_view text, const std::function<void(const VcardContact&)>& each,
                       const VcardPropertyFilter& keep = nullptr);

/// The contacts of a vCard text, as the other form gives them.
std::vector<VcardContact> ReadVcardContacts(std::string_view text);

}  // namespace tolvenar::ical
