'''A firewalld stand-in for the installer's tests: the permanent
configuration's services, ports and the default zone's services, and a
TestState method that reports them as JSON.'''

import json

import dbus
from dbusmock import mockobject

BUS_NAME = 'org.fedoraproject.FirewallD1'
MAIN_OBJ = '/org/fedoraproject/FirewallD1'
MAIN_IFACE = 'org.fedoraproject.FirewallD1'
SYSTEM_BUS = True

CONFIG_OBJ = MAIN_OBJ + '/config'
CONFIG_IFACE = MAIN_IFACE + '.config'
ZONE_OBJ = CONFIG_OBJ + '/zone/0'
SERVICE_IFACE = CONFIG_IFACE + '.service'
ZONE_IFACE = CONFIG_IFACE + '.zone'

state = {'services': {}, 'paths': {}, 'zone': [], 'reloads': 0, 'next': 0}


def fail(code, text):
    raise dbus.exceptions.DBusException(f'{code}: {text}', name=MAIN_IFACE + '.Exception')


def service_path(name):
    if name not in state['services']:
        fail('INVALID_SERVICE', name)
    return dbus.ObjectPath(state['paths'][name])


def add_port(self, port, protocol):
    name = self.service_name
    entry = [str(port), str(protocol)]
    if entry in state['services'][name]:
        fail('ALREADY_ENABLED', f'{port}:{protocol}')
    state['services'][name].append(entry)


def remove_service(self):
    name = self.service_name
    del state['services'][name]
    path = state['paths'].pop(name)
    mockobject.objects[MAIN_OBJ].RemoveObject(path)


def add_service2(self, name, settings):
    if name in state['services']:
        fail('NAME_CONFLICT', name)
    state['next'] += 1
    path = f'{CONFIG_OBJ}/service/{state["next"]}'
    state['services'][str(name)] = []
    state['paths'][str(name)] = path
    mockobject.objects[MAIN_OBJ].AddObject(path, SERVICE_IFACE, {}, [
        ('addPort', 'ss', '', add_port),
        ('remove', '', '', remove_service),
    ])
    mockobject.objects[path].service_name = str(name)
    return dbus.ObjectPath(path)


def zone_add(self, name):
    if name in state['zone']:
        fail('ALREADY_ENABLED', name)
    state['zone'].append(str(name))


def zone_remove(self, name):
    if name not in state['zone']:
        fail('NOT_ENABLED', name)
    state['zone'].remove(str(name))


def reload(self):
    state['reloads'] += 1


def test_state(self):
    return json.dumps({k: state[k] for k in ('services', 'zone', 'reloads')})


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('getDefaultZone', '', 's', lambda self: 'public'),
        ('reload', '', '', reload),
        ('TestState', '', 's', test_state),
    ])
    mock.AddObject(CONFIG_OBJ, CONFIG_IFACE, {}, [
        ('getServiceNames', '', 'as', lambda self: dbus.Array(list(state['services']), signature='s')),
        ('addService2', 'sa{sv}', 'o', add_service2),
        ('getServiceByName', 's', 'o', lambda self, name: service_path(name)),
        ('getZoneByName', 's', 'o', lambda self, name: dbus.ObjectPath(ZONE_OBJ)),
    ])
    mock.AddObject(ZONE_OBJ, ZONE_IFACE, {}, [
        ('addService', 's', '', zone_add),
        ('removeService', 's', '', zone_remove),
    ])
