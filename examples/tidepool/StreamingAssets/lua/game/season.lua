-- What this revision of the game adds on top of the levels. A hot update replaces this file (see
-- examples/tidepool-update): the title screen then shows its banner.
return {
  banner = nil,
}
