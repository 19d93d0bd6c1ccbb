/*
 * Supplies the wording that Program's help code prints, as arrays in which each element is one
 * screen row passed to PrintText with a line end. ShowHelpPages prints the page arrays in a fixed
 * order, starting at the first or the second, while ContextHelp picks a single prompt array by
 * HelpContext and follows it with a question. The arrays hold no logic, yet their row counts,
 * blank rows and some exact lines are checked by the help tests, so an edit here can move or
 * change what those expect.
 */
#pragma once
// The text of help: the five full pages, the lines that end them when a
// prompt asked for them, and the help of each prompt that has its own.

#include <string_view>

namespace tolvenar {

/// The help pages, each printed from a cleared screen and ended by a key.
inline constexpr std::string_view kWelcomePage[] = {
    "Welcome to \"Tolvenar!\"",
    "",
    "I wrote this program because the birthdays and anniversaries of the people I",
    "care about kept slipping past me, and a calendar on the wall never spoke up.",
    "",
    "What this program is designed to do is help you make a list of birthdays and",
    "anniversaries and turn them into a reminder system that warns you five, four,",
    "three, two, one, and zero days ahead of the event.",
    "",
    "TOLVENAR is free software under the MIT licence: you may copy, change and pass",
    "it on, provided the licence text goes with it. It comes with NO WARRANTY of any",
    "kind; you use it at your own risk. Please report every fault you find: how to",
    "reach the project is told on the last of these help pages.",
};

// This is where the pages begin when the welcome page is skipped: for the H option and for <h>
// answered at a prompt's help. The tests compare the first and last lines letter for letter.
inline constexpr std::string_view kOptionsPage[] = {
    "There are five paramenters that can be set at the start of the program:",
    "",
    "     Entering an \"A\" after the file name prompts you to add data to the system;",
    "",
    "     entering a \"B\" makes the program beep after it looks at the data file;",
    "       (this makes it handy as a final entry to your AUTOEXEC.BAT file)",
    "",
    "     entering an \"H\" brings up these help messages;",
    "",
    "     entering an \"E\" allows you to edit or delete items from the datafile;",
    "",
    "     and entering a \"P\" will print the datafile to your printer with headings.",
    "",
    "It doesn't matter whether you enter the letters in upper or lower case;",
    "     example: TOLVENAR a B h",
    "also, only the first space after the filename is necessary.",
};

// Must agree with what EnterEvent does. For the date, NormaliseDate turns "1/1" into "01/1",
// because '/' sorts below '0', and then into "01/01", because four characters remain. A bare
// <ENTER> at the event prompt counts as a blank, which is no preset, so it also leads to the
// description.
inline constexpr std::string_view kDataEntryPage[] = {
    "When entering new data, either by first starting the program, or by entering",
    "  an <A> when starting the program from the command line (see above), you will",
    "  be prompted for each of three entries to the datafile:",
    "",
    "  1 The prompt for the date lists a format of mm/dd. Leading zeros <0>s are not",
    "    necessary to enter the date: January 1st may be entered as 01/01 or even",
    "    as 1/1.",
    "",
    "  2 If you enter anything but an \"A\", \"B\", or \"T\" (upper or lower case) at the",
    "    event prompt, the program will ask for a description of the event, and you",
    "    will be given a new input line that the program will use. When using the",
    "    presets: \"A\" gives \"anniversary\", \"B\" - \"birthday\", and \"T\" - \"taxes\".",
    "",
    "  3 There is room for a maximum of 35 characters for the third prompt of \"who\",",
    "    anything beyond that and you run the risk of wrapping the message onto",
    "    a new line.",
};

// The text points back to the options page for <B>eep and forward to the last page for the
// address, so the page order in ShowHelpPages has to stay as it is.
inline constexpr std::string_view kClosingPage[] = {
    "After entering the data for each event, you will be prompted to confirm your",
    "entry, then be given a chance to save it, start over, or quit. ",
    "",
    "Most entries must be completed with the <ENTER> (or <RETURN>) key. A few of",
    "them have default entries - they are explicitly marked as such.",
    "",
    "Once you have finished inputting data, the program ends. Next time you run",
    "it, it will search for the datafile you created, unless you use the <A>dd",
    "parameter. You may want to add the <B>eep parameter, as I mentioned earlier",
    "in this help section, for AUTOEXEC.BAT file running.",
    "",
    "Remember: TOLVENAR is free software under the MIT licence, and it comes with no",
    "warranty of any kind. Pass it on to anyone who might find it useful, as long as",
    "the licence text goes with it. If you have comments or ideas for it, please",
    "write to the project: the last help page tells you where.",
    "",
    "The full source text of TOLVENAR comes with the program, so that anyone may",
    "build on it, mend it, or make it do more.",
};

// The line in capitals is exactly 80 characters and fills its row, so it has no space to grow.
// With 11 rows here, the key prompt lands on row 13; when a prompt asked for the pages, the five
// rows of kReturnLines follow and push it to row 18.
inline constexpr std::string_view kContactPage[] = {
    "For comments, ideas and fault reports, write to:  the TOLVENAR project",
    "                             The TOLVENAR developers",
    "                             Faults: the project's issue list",
    "                             Comments and ideas: the same list",
    "                             Details: README.md beside the program",
    "",
    "PLEASE WRITE AND TELL US WHAT YOU THINK OF TOLVENAR: EVERY IDEA AND REPORT HELPS",
    "",
    "TOLVENAR began as a few lines that printed one birthday and grew, one wish at a",
    "time, into what you see now. If you build something on it or make it better,",
    "please share it, so that others can enjoy it too.",
};

/// Shown at the end of the pages when they were asked for from a prompt.
inline constexpr std::string_view kReturnLines[] = {
    "",
    "ANY KEY PRESSED WILL RETURN YOU TO THE PLACE YOU WERE IN THE PROGRAM.",
    "IF YOU WANT TO SEE THESE FULL SCREENS AGAIN, RE-ENTER THE <HELP> MODE BY",
    "ENTERING <help> AT THE PROMPT OF THE PROGRAM, FOLLOWED BY <h> AT THE NEXT",
    "PROMPT.",
};

/// The help of the prompts that have their own, printed below the prompt.
inline constexpr std::string_view kDateHelp[] = {
    "",
    "The prompt for the date lists a format of mm/dd. Leading zeroes <0>s are not",
    "necessary to enter the date: January 1st may be entered as 01/01 or even",
    "as 1/1. The date entry will be extended automatically with the proper number",
    "of zeroes.",
    "",
};

// The empty first and last rows set the text apart from the answered prompt above and the closing
// question below. After <c> the form starts again at the event type and the date already typed is
// kept: "3/1", then help, then "t" is still saved as day 61.
inline constexpr std::string_view kTypeHelp[] = {
    "",
    "If you enter anything but an \"A\", \"B\", or \"T\" (upper or lower case) at the",
    "event prompt, the program will ask for a description of the event, and you",
    "will be given a new input line that the program will use. When using the",
    "presets: \"A\" gives \"anniversary\", \"B\" - \"birthday\", and \"T\" - \"taxes\".",
    "",
};

// Stops in mid-sentence and has no empty last row, because ContextHelp prints the rest, "at this
// time. ...", directly after it. If the pages are viewed from here, this help is shown again
// afterwards instead of the form resuming.
inline constexpr std::string_view kDescriptionHelp[] = {
    "",
    "You did not accept one of the preset types of inputs, so you may now input",
    "your information to the bracket, or may go back to choose one of the presets",
};

// The 35 characters are advice about the width of the message: EnterEvent counts no characters
// itself and turns an answer down when the record could not be stored with it.
inline constexpr std::string_view kPersonHelp[] = {
    "",
    "There is room for a maximum of 35 characters for the third prompt of \"who\",",
    "anything beyond that and you run the risk of wrapping the message onto",
    "a new line. Try to keep your entry here within those limits unless you know",
    "that your entry at the previous prompt is fairly short.",
    "",
};

// After <c>, Route starts EditEvents afresh at browsing, and once that returns the data is sorted
// and saved and the program ends.
inline constexpr std::string_view kEditorHelp[] = {
    "",
    "Your choices here enable you to edit an entry that is part of the datafile,",
    "delete an entry after being given another \"last chance\" to save the",
    "information by quitting the delete function of the progam, or to quit the whole",
    "program at this time.",
    "",
};

}  // namespace tolvenar
