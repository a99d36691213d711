// SPDX-License-Identifier: MIT
// Linked before the WebAssembly test programs that write their results under Node (--pre-js).
// emscripten's direct file system writes every block at an explicit position, which a named pipe
// refuses (ESPIPE); at the current position a pipe takes the same bytes in the same order.
if (typeof require === 'function') {
  const fs = require('fs');
  const writeSync = fs.writeSync;
  fs.writeSync = function writeAtPositionOrAppend(fd, buffer, offset, length, position) {
    try {
      return writeSync.call(fs, fd, buffer, offset, length, position);
    } catch (error) {
      if (error.code !== 'ESPIPE') throw error;
      return writeSync.call(fs, fd, buffer, offset, length);
    }
  };
}
