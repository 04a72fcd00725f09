/*
 * A TWAIN preset as the data source saves one, reduced to the stream item that marks it.
 */
#pragma once

#include <string>

namespace scanpanel::test {

inline const std::string kPresetXml
    = "<?xml version=\"1.0\"?>\n"
      "<Scanner><DocumentSources><List><Item Name=\"DocumentSource\"><ImageSources><List>"
      "<Item Name=\"ImageSource\"><Streams><List><Item Name=\"Stream\"/></List></Streams></Item>"
      "</List></ImageSources></Item></List></DocumentSources></Scanner>\n";

} // namespace scanpanel::test
