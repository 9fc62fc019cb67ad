// The product an installer carries: its names, read at run time from the installer's PRODUCT resource.
#pragma once
#include <string>

#include "install/InstallSession.h"


// The product of text: lines "key=value" in code page 1252, each ending in a line feed, with the keys
// exe, name, folder, window, maker, stem, version, id and shortcuts, each once, and scope (machine,
// user or both; machine when absent), url and help at most once (tools/product_description.py writes
// them). The value is everything after the first "=", as it is. Throws Exception naming the
// fault for a missing, repeated or unknown key, a line without "=" or text that does not end a line.
// The shortcuts' value is taken as it is too: packaging checks it, like the others.
ProductConstants ProductFromText(const std::string& text);

// The product of this installer, from its PRODUCT resource. An installer without a readable one says
// so in a box and ends with the exit code of an install that did not start.
const ProductConstants& Product();
