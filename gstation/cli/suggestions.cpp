#include "cli/suggestions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "reports/suggestion.h"

namespace gstation {
namespace {

std::vector<std::string> subcommandNames(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

// Every spelling of the options of `app`: "--sat", "-V".
void addOptionNames(const CLI::App &app, std::vector<std::string> &names) {
    for (const CLI::Option *o : app.get_options()) {
        for (const std::string &n : o->get_lnames())
            names.push_back("--" + n);
        for (const std::string &n : o->get_snames())
            names.push_back("-" + n);
    }
}

// The subcommand the command line names, when it names one.
const CLI::App *chosenSubcommand(const CLI::App &app, int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.starts_with("-")) continue;
        for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
            if (sub->get_name() == word) return sub;
        }
        return nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> unknownSubcommand(const CLI::App &app, int argc, char **argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view word = argv[1];
    if (word.empty() || word.starts_with("-")) return std::nullopt;
    const std::vector<std::string> names = subcommandNames(app);
    for (const std::string &n : names) {
        if (n == word) return std::nullopt;
    }
    std::string list;
    for (const std::string &n : names)
        list += (list.empty() ? "" : ", ") + n;
    const std::string suggestion = didYouMean(word, names);
    return fmt::format("'{}' is not a subcommand{}", word,
                       suggestion.empty() ? " (one of " + list + ")" : suggestion);
}

std::string parseErrorText(const CLI::App &app, const CLI::Error &e, int argc, char **argv) {
    std::string text = e.what();
    const CLI::App *sub = chosenSubcommand(app, argc, argv);
    if (dynamic_cast<const CLI::RequiredError *>(&e) && !sub && argc < 2) {
        std::string list;
        for (const std::string &n : subcommandNames(app))
            list += (list.empty() ? "" : ", ") + n;
        return "a subcommand is needed: " + list;
    }
    if (!dynamic_cast<const CLI::ExtrasError *>(&e)) return text;
    std::vector<std::string> known;
    addOptionNames(app, known);
    if (sub) addOptionNames(*sub, known);
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--") break;
        if (!word.starts_with("-") || word.size() < 2) continue;
        // A negative number is a value ("--station -33.9,18.4"), not an option.
        if (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.') continue;
        if (word.starts_with("--"))
            word = word.substr(0, word.find('='));
        else
            word = word.substr(0, 2);  // a short option with its value joined on
        if (std::find(known.begin(), known.end(), word) != known.end()) continue;
        const std::string suggestion = didYouMean(word, known);
        return fmt::format("{} is not an option{}{}", word, sub ? " of " + sub->get_name() : "",
                           suggestion);
    }
    return text;
}

}  // namespace gstation
