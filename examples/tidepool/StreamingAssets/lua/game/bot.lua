-- The headless player of the play-through test. TIDEPOOL_BOT=play goes through every screen;
-- TIDEPOOL_BOT=again is the restart that finds the progress kept. "tidepool: snap NAME at frame N"
-- marks the frames the test compares: a snap waits for a frame the host saves
-- (--frames-out-every TIDEPOOL_SNAP_EVERY).
local Bot = {}
Bot.__index = Bot

local every = tonumber(os.getenv("TIDEPOOL_SNAP_EVERY") or "1")

-- Steps of the script; each runs inside the bot's coroutine.
function Bot:wait(frames) for _ = 1, frames do coroutine.yield() end end

function Bot:waitFor(what, test, limit)
  for _ = 1, limit do
    if test() then return end
    coroutine.yield()
  end
  error("tidepool bot: gave up waiting for " .. what)
end

-- The gestures press objects as a finger would (refusing what is hidden or covered), through the
-- input queue; the bot waits until the game has seen the whole gesture.
local function settle()
  repeat coroutine.yield() until not EventSystem.current.automating
end

function Bot:click(object)
  assert(object, "tidepool bot: nothing to click")
  local start = Time.frameCount
  EventSystem.current:ClickObject(object)
  settle()
  self.clickFrames = Time.frameCount - start   -- the same for every click
end

-- Drags from an element's centre by dy screen pixels, over eight frames.
function Bot:drag(object, dy)
  EventSystem.current:DragObject(object, 0, dy, 8)
  settle()
end

-- Waits so that the frame `frames` from now is one the host saves.
function Bot:alignFor(frames)
  while (Time.frameCount + frames - 1) % every ~= 0 do coroutine.yield() end
end

function Bot:snap(name)
  while (Time.frameCount - 1) % every ~= 0 do coroutine.yield() end
  print("tidepool: snap " .. name .. " at frame " .. Time.frameCount)
  coroutine.yield()
end

local scripts = {}

function scripts.play(bot, s, board)
  bot:wait(3)
  bot:snap("title")
  bot:click(s.title.play)
  bot:wait(2)
  bot:snap("levels")
  bot:drag(s.levels.view, 300)            -- up: later levels come into view
  bot:wait(20)
  bot:snap("scrolled")
  bot:drag(s.levels.view, -2000)          -- back to the top
  bot:wait(20)
  bot:click(s.levels.tileOf(1))
  bot:wait(12)
  bot:snap("popup")
  bot:click(s.popupScreen.tabs[1])
  bot:click(s.popupScreen.tabs[2])
  bot:wait(2)
  bot:snap("tips")
  bot:alignFor(bot.clickFrames + 10)      -- the burst is caught in flight, 10 frames after the click
  bot:click(s.popupScreen.panel:FindById("start"))
  bot:wait(10)
  bot:snap("win")
  bot:wait(30)
  bot:click(s.winScreen.continue)
  bot:wait(2)
  bot:snap("unlocked")
  bot:click(s.levels.root:FindById("back"))
  bot:click(s.title.board)
  bot:waitFor("the leaderboard", function() return board.loaded end, 200)
  bot:wait(2)
  bot:snap("leaderboard")
  bot:click(board.root:FindById("back"))
  Input.PressKey(KeyCode.Escape)
end

function scripts.again(bot, s)
  bot:wait(3)
  bot:snap("restart-title")
  bot:click(s.title.play)
  bot:wait(2)
  bot:snap("restart-levels")
  Input.PressKey(KeyCode.Escape)
  bot:wait(2)
  Input.PressKey(KeyCode.Escape)
end

function Bot.fromEnvironment(screens, board)
  local script = scripts[os.getenv("TIDEPOOL_BOT") or ""]
  if not script then return nil end
  local bot = setmetatable({}, Bot)
  bot.routine = coroutine.create(function() script(bot, screens, board) end)
  return bot
end

-- Runs the script up to its next wait; an error in it stops the game with the bot's message.
function Bot:step()
  if coroutine.status(self.routine) == "dead" then return end
  local ok, err = coroutine.resume(self.routine)
  if not ok then
    print("tidepool bot failed: " .. tostring(err))
    Application.Quit()
  end
end

return Bot
