-- Saved progress: the stars and the best score of every level played, kept in the preferences
-- (PrefsStore writes them to the persistent data folder), so a restart finds them again.
local cjson = require "cjson"

local Save = { key = "tidepool.progress" }

function Save.load()
  local text = PrefsStore.GetString(Save.key, "")
  local ok, data = pcall(cjson.decode, text)
  if not ok or type(data) ~= "table" then data = {} end
  Save.stars, Save.scores = data.stars or {}, data.scores or {}
end

-- Level n's stars (0 when it has not been cleared).
function Save.starsOf(n) return Save.stars[tostring(n)] or 0 end

-- The number of levels cleared in a row from the first: the next one is open.
function Save.cleared()
  local n = 0
  while Save.starsOf(n + 1) > 0 do n = n + 1 end
  return n
end

function Save.totals()
  local stars, score = 0, 0
  for _, s in pairs(Save.stars) do stars = stars + s end
  for _, s in pairs(Save.scores) do score = score + s end
  return stars, score
end

-- Records a win, keeping the better stars and score, and writes the file at once.
function Save.win(n, stars, score)
  local key = tostring(n)
  Save.stars[key] = math.max(Save.starsOf(n), stars)
  Save.scores[key] = math.max(Save.scores[key] or 0, score)
  PrefsStore.SetString(Save.key, cjson.encode({ stars = Save.stars, scores = Save.scores }))
  PrefsStore.Save()
end

return Save
