#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace qn_test {

// Switches LC_NUMERIC to a German locale for its lifetime: the installed one, or one compiled
// with localedef into a temporary folder.
class CommaLocale {
public:
	CommaLocale() {
		if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
			return;
		char folder[] = "/tmp/qn_locale_XXXXXX";
		if (!mkdtemp(folder))
			return;
		path = folder;
		const std::string command = "localedef -i de_DE -f UTF-8 " + path + "/de_DE.UTF-8 >/dev/null 2>&1";
		if (std::system(command.c_str()) == -1)
			return;
		setenv("LOCPATH", path.c_str(), 1);
		std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
	}
	~CommaLocale() {
		std::setlocale(LC_NUMERIC, "C");
		unsetenv("LOCPATH");
		if (!path.empty())
			std::system(("rm -rf " + path).c_str());
	}
	// True when printf now writes a decimal comma.
	static bool Active() {
		char text[16];
		std::snprintf(text, sizeof(text), "%.1f", 2.5);
		return std::string(text) == "2,5";
	}

private:
	std::string path;
};

} // namespace qn_test
