/*
 * One table ties each lasting output's option to its test and maker, and the refusal check walks
 * that same table, so a new row is covered there too.
 */
#include "cli/mqtt.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/serve.h"

namespace cli {

const std::vector<OutputPlug>& OutputPlugs() {
  static const std::vector<OutputPlug> plugs = {
      {"--serve", "serves", [](const Options& o) { return o.serve.has_value(); }, MakeHttpOutput},
      {"--mqtt", "publishes", [](const Options& o) { return !o.mqtt.url.empty(); }, MakeMqttOutput},
  };
  return plugs;
}

std::string OutputRefusedBy(const Options& o) {
  if (!o.once && !o.check) return "";
  // The first row that matches gives the reason: --once with both --serve and --mqtt names only
  // --serve.
  for (const OutputPlug& plug : OutputPlugs())
    if (plug.given(o))
      return std::string(plug.option) + " " + plug.verb + " the readings of a run that goes on; " +
             (o.once ? "--once ends the run after one reading"
                     : "--check ends the run after its report");
  return "";
}

}  // namespace cli
