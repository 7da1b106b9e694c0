-- A class-style table: its functions come through __index.
local Mover = {}
Mover.__index = Mover

function Mover.new(speed)
  return setmetatable({ pos = Vector3.zero, vel = Vector3.forward * speed, turns = 0 }, Mover)
end

function Mover:step(dt)
  self.pos = self.pos + self.vel * dt
  if self.pos.magnitude > 5 then
    self.vel = Quaternion.Euler(0, 90, 0) * self.vel
    self.turns = self.turns + 1
  end
end

-- Called by the host through CLuaManager.CallLuaFunction("Game.mover.report", args).
function Mover.report(args)
  return { "report:" .. tostring(args[1]), Game.mover.turns }
end

return Mover
