-- The second revision of Tidepool, published as a hot update (examples/tidepool/README.md): the
-- title screen announces the new season.
return {
  banner = "Season 2: the coral reef · 第二季：珊瑚礁",
}
