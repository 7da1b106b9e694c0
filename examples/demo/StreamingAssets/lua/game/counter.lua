-- Counts frames and says every time a period has passed.
local Counter = {}
Counter.__index = Counter

function Counter.new(period)
  return setmetatable({ period = period, frames = 0 }, Counter)
end

function Counter:tick()
  self.frames = self.frames + 1
  return self.frames % self.period == 0
end

return Counter
