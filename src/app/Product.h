// The product an installer carries: its names, read at run time from the installer's PRODUCT resource.
#pragma once
#include <string>

struct ProductConstants {
    std::string exe_name;      // "Vardo_Scan.exe": shortcut target and the program started at the end
    std::string display_name;  // "Vardo Scan": shortcut name, caption of L_LINK, the title strip
    std::string folder_name;   // "VardoScan": last component of the install folder
    std::string window_title;  // "vardo_scan": title of the product's main window
    std::string maker_name;    // "Belmo Sistemas": the maker's folder below Program Files
    std::string installer_name;  // "Instala_Vardo_Scan": the installer's file name, and its log's
    std::string version;       // "1.0.0.0": the version the list of installed programs shows
    std::string id;            // "Belmo_Sistemas.Vardo_Scan": the product's identity across versions
};

// The product of text: lines "key=value" in code page 1252, each ending in a line feed, with the keys
// exe, name, folder, window, maker, stem, version and id, each once (tools/product_description.py
// writes them). The value is everything after the first "=", as it is. Throws Exception naming the
// fault for a missing, repeated or unknown key, a line without "=" or text that does not end a line.
ProductConstants ProductFromText(const std::string& text);

// The product of this installer, from its PRODUCT resource. An installer without a readable one says
// so in a box and ends with the exit code of an install that did not start.
const ProductConstants& Product();
