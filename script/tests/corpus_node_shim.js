// Runs a corpus file under node as jsrun would: a global print (arguments as strings joined by a
// space), the file as one global script, and an uncaught exception shown as "Name: message" with
// exit status 1.
"use strict";
const fs = require("fs");
const vm = require("vm");
globalThis.print = function () {
  process.stdout.write(Array.prototype.map.call(arguments, String).join(" ") + "\n");
};
globalThis.window = globalThis;
try {
  vm.runInThisContext(fs.readFileSync(process.argv[2], "utf8"), {filename: process.argv[2]});
} catch (e) {
  const text = e !== null && typeof e === "object" ? e.name + ": " + e.message : String(e);
  process.stderr.write(text + "\n");
  process.exitCode = 1;
}
