/*
 * Feeds small vCard texts to ReadVcardContacts and compares what comes back with what is expected.
 * The shapes of single lines go through PropertiesOf, which flattens the contacts to one string
 * per property by way of Written, so that a failing case shows group, name, parameters and value
 * at once. Line numbers, problems and bounds are checked on the VcardContact structs themselves,
 * as the written form leaves those out.
 */
#include "ical/vcard_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/line_ends.h"

namespace tolvenar::ical {
namespace {

/// A property as one line: "group.NAME;P1=a,b;P2=c:value", the parameters in
/// the order read, the value as read ("!" before it when it is unreadable).
std::string Written(const VcardProperty& property) {
  std::string text = property.group.empty() ? "" : property.group + ".";
  text += property.name;
  for (const VcardParameter& parameter : property.parameters) {
    text += ";" + parameter.name + "=";
    for (size_t i = 0; i < parameter.values.size(); ++i) {
      // The angle brackets tell one value that holds a comma from two values: TYPE="work,voice" is
      // written <work,voice>, TYPE=HOME,voice is written <HOME>,<voice>. The inner parentheses
      // make a std::string first, which the separator, a plain C string, can be added to.
      text += (i == 0 ? "" : ",") + ("<" + parameter.values[i] + ">");
    }
  }
  return text + (property.readable ? ":" : ":!") + property.value;
}

std::vector<std::string> PropertiesOf(std::string_view text) {
  std::vector<std::string> written;
  for (const VcardContact& contact : ReadVcardContacts(text)) {
    for (const VcardProperty& property : contact.properties) written.push_back(Written(property));
  }
  return written;
}

TEST(VcardLinesTest, NamesParametersAndValuesAsTheWritersWriteThem) {
  struct Case {
    std::string what;
    std::string lines;  // inside BEGIN:VCARD, VERSION and END:VCARD, LF
    std::string version;
    std::vector<std::string> expected;
  } const cases[] = {
      {"a group beginning with a digit",
       "0.EMAIL:a@b\nitem1.X-ABLabel:x\n",
       "3.0",
       {"0.EMAIL:a@b", "item1.X-ABLABEL:x"}},
      {"digit-leading and dotted values",
       "EMAIL;PREF=1;PID=1.1;X-EVOLUTION-UI-SLOT=1:a@b\n",
       "4.0",
       {"EMAIL;PREF=<1>;PID=<1.1>;X-EVOLUTION-UI-SLOT=<1>:a@b"}},
      {"quoted values hold , ; and :",
       "TEL;TYPE=\"work,voice\";X-A=\"a;b:c\",d:1\nN;SORT-AS=\"Lee,Ann\":Lee;Ann\n",
       "4.0",
       {"TEL;TYPE=<work,voice>;X-A=<a;b:c>,<d>:1", "N;SORT-AS=<Lee,Ann>:Lee;Ann"}},
      {"caret escapes", "FN;X-A=\"say ^'hi^' ^^\":x\n", "4.0", {"FN;X-A=<say \"hi\" ^>:x"}},
      {"lists and letter case",
       "tel;type=HOME,voice;Type=pref:1\n",
       "3.0",
       {"TEL;TYPE=<HOME>,<voice>;TYPE=<pref>:1"}},
      {"empty parameters (Outlook)",
       "ADR;HOME;PREF;:;;Main St\nX-A;;B=1:2\n",
       "2.1",
       {"ADR;TYPE=<HOME>;TYPE=<PREF>:;;Main St", "X-A;B=<1>:2"}},
      {"bare words of 2.1",
       "TEL;HOME;VOICE:1\nNOTE;QUOTED-PRINTABLE:a=3Db\n",
       "2.1",
       {"TEL;TYPE=<HOME>;TYPE=<VOICE>:1", "NOTE;ENCODING=<QUOTED-PRINTABLE>:a=b"}},
      {"a colon in the value", "URL:http://x:80/a\n", "3.0", {"URL:http://x:80/a"}},
      {"folded, 3.0: the fold and one blank go",
       "FN:Ann\n  Lee\nNOTE:a\n\tb\n",
       "3.0",
       {"FN:Ann Lee", "NOTE:ab"}},
      {"folded inside a parameter", "TEL;TY\n PE=cell:1\n", "4.0", {"TEL;TYPE=<cell>:1"}},
      {"folded, 2.1: the blank stays", "FN:Ann\n Lee\n", "2.1", {"FN:Ann Lee"}},
      {"quoted-printable with soft breaks",
       "NOTE;ENCODING=QUOTED-PRINTABLE:a=3D=\nb=C3=\n=BC =\n\nFN:x\n",
       "2.1",
       {"NOTE;ENCODING=<QUOTED-PRINTABLE>:a=b\xC3\xBC ", "FN:x"}},
      {"quoted-printable: line ends become blanks, a stray = stays",
       "NOTE;ENCODING=QUOTED-PRINTABLE:a=0D=0Ab=ZZ=4\n",
       "2.1",
       {"NOTE;ENCODING=<QUOTED-PRINTABLE>:a  b=ZZ=4"}},
      {"a charset",
       "FN;CHARSET=ISO-8859-1:M\xFCller\nN;CHARSET=\"UTF-8\":M\xC3\xBC\n",
       "2.1",
       {"FN;CHARSET=<ISO-8859-1>:M\xC3\xBCller", "N;CHARSET=<UTF-8>:M\xC3\xBC"}},
      {"bytes not in the charset",
       "FN:M\xFCller\nN;CHARSET=X-NONE:a\n",
       "2.1",
       {"FN:!", "N;CHARSET=<X-NONE>:!"}},
      {"base64 of 2.1 up to the empty line",
       "PHOTO;ENCODING=BASE64;TYPE=JPEG:\n/9j/4AAQ\nAQSk\n\nFN:x\n",
       "2.1",
       {"PHOTO;ENCODING=<BASE64>;TYPE=<JPEG>:", "FN:x"}},
      {"base64 of 3.0, folded",
       "PHOTO;ENCODING=b:/9j/\n 4AAQ\nFN:x\n",
       "3.0",
       {"PHOTO;ENCODING=<b>:", "FN:x"}},
      // Backslash escapes are left to the reader of the property.
      {"escapes kept", "FN:Lee\\, Ann\\n\n", "3.0", {"FN:Lee\\, Ann\\n"}},
  };
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      // VERSION stands first because the reader decides by it whether a fold keeps its blank and
      // whether a base64 value runs on over unfolded lines. It is held in the contact's version
      // and not among its properties, so no expected list names it.
      const std::string text = "BEGIN:VCARD\nVERSION:" + c.version + "\n" + c.lines + "END:VCARD\n";
      EXPECT_EQ(PropertiesOf(crlf ? WithCrLf(text) : text), c.expected)
          << c.what << (crlf ? " (CR LF)" : " (LF)");
    }
  }
}

TEST(VcardLinesTest, ContactsTheirLinesAndWhatCannotBeRead) {
  const std::vector<VcardContact> contacts = ReadVcardContacts(
      "text before\n"
      "BEGIN:VCARD\nVERSION:2.1\nFN:Bob\nAGENT:\nBEGIN:VCARD\nFN:Agent\nEND:VCARD\n"
      "no colon here\nBDAY:1990-01-02\nEND:VCARD\n"
      "begin:vcard\n:no name\n\"quote:x\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Cut\nBEGIN:VCARD\nFN:Last\r\rEND:VCARD");
  ASSERT_EQ(contacts.size(), 4u);
  EXPECT_EQ(contacts[0].first_line, 2u);
  EXPECT_EQ(contacts[0].version, "2.1");
  EXPECT_EQ(contacts[0].problem, "");
  EXPECT_EQ(contacts[0].unreadable_lines, 1);
  EXPECT_EQ(contacts[0].unreadable_line_numbers, std::vector<size_t>{9});
  // The empty AGENT is held as a property and makes the reader pass over the BEGIN:VCARD that
  // follows; without it that line would cut Bob's contact short.
  ASSERT_EQ(contacts[0].properties.size(), 3u);  // FN, AGENT, BDAY: not the agent's FN
  EXPECT_EQ(contacts[0].properties[2].line, 10u);
  // A problem is set because neither line gives a property: one has an empty name, the other a
  // quote in its name. Bob's contact has an unreadable line too, but also properties, so its
  // problem stays empty.
  EXPECT_EQ(contacts[1].problem, "line 13 holds no property");
  EXPECT_EQ(contacts[1].unreadable_lines, 2);
  EXPECT_EQ(contacts[1].unreadable_line_numbers, (std::vector<size_t>{13, 14}));
  EXPECT_EQ(contacts[2].problem, "it has no END:VCARD");
  EXPECT_EQ(contacts[3].first_line, 18u);
  EXPECT_EQ(contacts[3].problem, "");
  EXPECT_EQ(Written(contacts[3].properties.at(0)), "FN:Last");
}

TEST(VcardLinesTest, OnlyWhatTheCallerReadsIsHeldWithinBounds) {
  std::string card = "BEGIN:VCARD\nVERSION:2.1\nFN:Ann\n";
  // Lines never read, one of them quoted-printable over three lines.
  for (int i = 0; i < 5000; ++i) card += "X:\n";
  card += "NOTE;ENCODING=QUOTED-PRINTABLE:a=\n=41=\nb\n";
  // A read property of more parameters and values than are held.
  card += "BDAY";
  // The 40 commas after each "=" part 41 empty values, and there are 40 such parameters; both
  // counts pass the bound of 32. The surplus is still parsed, or the colon before the date would
  // not be found.
  for (int i = 0; i < 40; ++i) card += ";P" + std::to_string(i) + "=" + std::string(40, ',');
  card += ":1985-07-04\n";
  for (int i = 0; i < 1100; ++i) card += "X-ABLABEL:label\n";
  card += "END:VCARD\nBEGIN:VCARD\nX:only lines never read\nEND:VCARD\n";
  std::vector<VcardContact> contacts;
  ReadVcardContacts(
      card, [&](const VcardContact& contact) { contacts.push_back(contact); },
      [](std::string_view name) { return name == "FN" || name == "BDAY" || name == "X-ABLABEL"; });
  ASSERT_EQ(contacts.size(), 2u);
  const VcardContact& ann = contacts[0];
  EXPECT_EQ(ann.version, "2.1");
  EXPECT_EQ(ann.left_out, 5001u);
  EXPECT_EQ(ann.unreadable_lines, 0);  // the quoted-printable lines are its value
  // FN, BDAY and the first 998 of the 1100 labels make up the 1000; the other 102 only set
  // too_many.
  ASSERT_EQ(ann.properties.size(), kMaxContactProperties);
  EXPECT_TRUE(ann.too_many);
  EXPECT_EQ(ann.properties[0].name, "FN");
  const VcardProperty& birthday = ann.properties[1];
  EXPECT_EQ(birthday.name, "BDAY");
  EXPECT_EQ(birthday.value, "1985-07-04");
  EXPECT_EQ(birthday.line, 5007u);
  ASSERT_EQ(birthday.parameters.size(), kMaxPropertyParameters);
  EXPECT_EQ(birthday.parameters[0].values.size(), kMaxParameterValues);
  EXPECT_EQ(ann.properties.back().name, "X-ABLABEL");
  // A contact of lines never read is no contact without properties.
  EXPECT_EQ(contacts[1].left_out, 1u);
  EXPECT_EQ(contacts[1].problem, "");
  EXPECT_FALSE(contacts[1].too_many);
  // Without a filter every property is held, up to the bound.
  const std::vector<VcardContact> all = ReadVcardContacts(card);
  // FN and 999 X properties fill the bound before BDAY is reached. What is dropped at the bound is
  // not counted in left_out, which is for properties the filter refuses.
  EXPECT_EQ(all[0].properties.size(), kMaxContactProperties);
  EXPECT_EQ(all[0].properties[1].name, "X");
  EXPECT_EQ(all[0].left_out, 0u);
}

}  // namespace
}  // namespace tolvenar::ical
